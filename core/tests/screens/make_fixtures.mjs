// Writes the layout fixtures of this folder the way a page script hands its answer over: through JSON.stringify.
// Run with: node make_fixtures.mjs   (from this folder)
import { writeFileSync } from "node:fs";

const png = "data:image/png;base64,iVBORw0KGgo=";

function fullLayout() {
  const box = (x, y, w, h) => ({ x, y, w, h });
  return {
    id: "pause",
    title: box(0.1, 0.05, 0.3, 0.08),
    title_color: "#ffffff",
    title_en: "PAUSED",
    title_ar: "\u0645\u062a\u0648\u0642\u0641",
    reason: [0.1, 0.14],
    reason_line_h: 3,
    reason_en: "Press \"Start\"\tto go on",
    buttons: [
      { en: "Back", ar: "\u0631\u062c\u0648\u0639", icon: png, icon_rect: [0.8, 0.9, 0.02, 0.03],
        text_rect: box(0.83, 0.9, 0.05, 0.03), more_icons: [png], fg: "#e0e0e0", beside: true, outline: false },
      { en: "Select", icon: null, text_rect: [0.9, 0.9, 0.05, 0.03] },
      ["Map", "", "", null, [0.7, 0.9, 0.05, 0.03], [], "#ffffff", false, true],
    ],
    buttons_row: box(0.7, 0.88, 0.28, 0.06),
    labels: [
      { en: "MAP", ar: "\u062e\u0631\u064a\u0637\u0629", rect: box(0.1, 0.2, 0.05, 0.02), bg: "#000000",
        fg: "#ffffff", selected: true },
      ["BRIEF", "", [0.16, 0.2, 0.05, 0.02]],
    ],
    player: { en: ["Lucia", "Monday 10:00"], ar: ["\u0644\u0648\u0633\u064a\u0627"], rect: [0.8, 0.05, 0.15, 0.05],
      line_h: 0.02, pitch: 0.025, shade: "#123456" },
    menu: [
      { en: "New Game", ar: "\u0644\u0639\u0628\u0629 \u062c\u062f\u064a\u062f\u0629",
        rect: box(0.1, 0.3, 0.2, 0.04), bg: "#101010", fg: "#ffffff", line_h: 0.03, item: true, lines: 1,
        weight: 700, icons: [], mid: 0.32, chapter: { n: 2, deep: [1, [2, [3]]] } },
      { en: "John_Doe", rect: [0.5, 0.3, 0.1, 0.03], private: true },
      { en: "Why?", ar: "\u0644\u0645\u0627\u0630\u0627\u061f \u27e61\u27e7", rect: box(0.1, 0.4, 0.3, 0.05),
        align: "center", font: "title", size: 1.3, shadow: true, outline: "#000000", wrap: "yes", fixed: true,
        icons: [png], name: "Jason", name_fg: "#ffcc00", missed: 0, heading: false, right: false },
    ],
    cards: [
      { rect: box(0.6, 0.3, 0.3, 0.2), bg: "linear-gradient(#000, #222)", border: "#ff0000", border_h: 0.004,
        pic: png, title_en: "Vice Beach", title_ar: "Vice Beach", title_fixed: true, title_h: 0.03,
        text_en: "A sunny place.", text_ar: "\u0645\u0643\u0627\u0646 \u0645\u0634\u0645\u0633.", text_h: 0.02,
        twin: true, twin_right: 0.58, head_bg: "rgba(0,0,0,0.5)", head_en: "Mission", head_ar: "\u0645\u0647\u0645\u0629",
        head_h: 0.02,
        sub: [{ en: "2 players" }, ["Solo", "\u0641\u0631\u062f\u064a"]],
        rows: [{ en: "REWARD", ar: "\u0627\u0644\u062c\u0627\u0626\u0632\u0629", value_en: "$5,000",
                 value_ar: "$5,000", value_fg: "#00ff00", value_icons: [] },
               ["RANK", "", "", "", "", [png, png]]],
        rows_h: 0.018 },
      [[0.1, 0.6, 0.2, 0.1], "", "#ffffff"],
    ],
    follow: "menu",
    content_rect: null,
    buttons_rect: box(0.7, 0.88, 0.28, 0.06),
    keep_areas: ["subtitles", "help"],
    X: "ignored",
    Title: 5,
    x: [1, 2, 3],
  };
}

const full = fullLayout();
writeFileSync("layout_full.json", JSON.stringify(full, null, 2) + "\n");

// A measured line height that came out as NaN: JSON.stringify writes it as null.
const nan = fullLayout();
nan.menu[0].line_h = 0 / 0;
writeFileSync("layout_nan.json", JSON.stringify(nan) + "\n");

// An infinite title width, also written as null.
const inf = fullLayout();
inf.title.w = 1 / 0;
writeFileSync("layout_infinite.json", JSON.stringify(inf) + "\n");
