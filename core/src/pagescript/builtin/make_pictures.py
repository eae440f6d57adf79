#!/usr/bin/env python3
"""Makes the built-in script's five reference pictures and writes them into gta6.js between its picture markers.

The pictures are grey PNG files, white shapes on black: the words "wasted", "failed" and "busted" in DejaVu Sans Bold,
a ring (the pause menu's circle) and the stand-in logo of the pause menu. ImageMagick draws them; run this after
changing a picture and commit gta6.js with it:

    python3 core/src/pagescript/builtin/make_pictures.py
"""

import base64
import pathlib
import re
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE / "gta6.js"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
BEGIN = "// ---- pictures: written by make_pictures.py, not by hand ----"
END = "// ---- end of pictures ----"

# Every picture is written without time stamps or other extra chunks, so the same drawing gives the same bytes.
PNG_OUT = ["-colorspace", "Gray", "-depth", "8", "-strip", "-define", "png:exclude-chunks=date,time", "png:-"]


def word(text):
    return ["-background", "black", "-fill", "white", "-font", FONT, "-pointsize", "72", "label:" + text,
            "-trim", "-bordercolor", "black", "-border", "6"]


PICTURES = [
    ("wasted", word("wasted")),
    ("failed", word("failed")),
    ("busted", word("busted")),
    ("circle", ["-size", "64x64", "xc:black", "-fill", "none", "-stroke", "white", "-strokewidth", "6",
                "-draw", "circle 32,32 32,7"]),
    ("logo", ["-size", "120x84", "xc:black", "-fill", "none", "-stroke", "white", "-strokewidth", "5",
              "-draw", "roundrectangle 4,4 115,79 14,14", "-stroke", "none", "-fill", "white", "-font", FONT,
              "-pointsize", "50", "-gravity", "center", "-annotate", "+0+2", "VI"]),
]


def png(args):
    return subprocess.run(["convert", *args, *PNG_OUT], check=True, capture_output=True).stdout


def main():
    lines = [BEGIN]
    for name, args in PICTURES:
        data = base64.b64encode(png(args)).decode("ascii")
        lines.append(f"pages.image('{name}', '{data}');")
    lines.append(END)
    block = "\n".join(lines)
    text = SCRIPT.read_text(encoding="utf-8")
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        raise SystemExit("gta6.js has no picture markers")
    SCRIPT.write_text(pattern.sub(lambda _: block, text), encoding="utf-8")


if __name__ == "__main__":
    main()
