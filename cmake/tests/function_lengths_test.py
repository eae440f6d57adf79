#!/usr/bin/env python3
"""The function length rule as a test.

  function_lengths_test.py <source folder>

First the rule's verdicts over a small made-up tree (a function over 200 lines, a new one over 120, a listed one that
shrank, a listed one that still stands, a short one), then the real tree against scripts/long_functions.txt. Prints
each finding and exits 1 when there is one.
"""
import os
import subprocess
import sys
import tempfile


def cpp_function(name, lines):
    body = "".join(f"  x += {i};\n" for i in range(lines - 2))
    return f"int {name}(int x) {{\n{body}}}\n\n"


def run_check(script, tree, listing):
    return subprocess.run([sys.executable, script, tree, "--check", listing], capture_output=True, text=True)


def made_up_tree_findings(script):
    findings = []
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "core", "src", "m"))
        with open(os.path.join(tree, "core", "src", "m", "m.cpp"), "w") as f:
            f.write(cpp_function("listed_long", 150) + cpp_function("listed_short", 30) + cpp_function("short", 10))
        listing = os.path.join(tree, "list.txt")
        cases = [
            # (what the list names, extra source, expected exit, words the output must hold, why)
            ("core/src/m/m.cpp listed_long\n", "", 0, "within the rule", "a listed long function passes"),
            ("", "", 1, "listed_long: 150 lines; a new function", "a long function the list does not name fails"),
            ("core/src/m/m.cpp listed_long\ncore/src/m/m.cpp listed_short\n", "", 1,
             '"core/src/m/m.cpp listed_short" is no longer over 120', "a listed function that shrank must leave"),
            ("core/src/m/m.cpp listed_long\ncore/src/m/m.cpp huge\n", cpp_function("huge", 230), 1,
             "huge: 230 lines, over the limit of 200", "over 200 fails even when listed"),
        ]
        for names, extra, want, words, why in cases:
            with open(listing, "w") as f:
                f.write("# a comment\n\n" + names)
            extra_path = os.path.join(tree, "core", "src", "m", "extra.cpp")
            if extra:
                with open(extra_path, "w") as f:
                    f.write(extra)
            elif os.path.exists(extra_path):
                os.remove(extra_path)
            got = run_check(script, tree, listing)
            if got.returncode != want or words not in got.stdout:
                findings.append(f"made-up tree, {why}: exit {got.returncode} (want {want}), output:\n{got.stdout}"
                                f"{got.stderr}")
    return findings


def main(src):
    script = os.path.join(src, "scripts", "function_lengths.py")
    findings = made_up_tree_findings(script)
    real = run_check(script, src, os.path.join(src, "scripts", "long_functions.txt"))
    if real.returncode != 0:
        findings.append("the tree:\n" + real.stdout + real.stderr)
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
