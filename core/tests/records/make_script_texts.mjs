// Writes script_texts.json: the texts that page scripts hand to the native side, each made by JSON.stringify as the
// script prelude does (so the readers are tested on what a real script engine writes).
// Run with: node make_script_texts.mjs   (from this folder)
import { writeFileSync } from "node:fs";

const s = JSON.stringify;
const texts = {
  px_rect_object: s({ x: 10, y: 20, w: 30, h: 40 }),
  px_rect_array: s([10, 20, 30, 40]),
  px_rect_odd_numbers: s({ x: 10.5, y: 0.1 + 0.2, w: 1e21, h: 5, z: 1 }),
  px_rect_nan: s({ x: NaN, y: 0, w: 1, h: 1 }),
  px_rect_negative_zero: s({ x: -0, y: 0, w: 1, h: 1 }),
  px_rect_undefined_h: s({ x: 1, y: 2, w: 3, h: undefined }),
  px_opts_empty: s({}),
  px_opts_full: s({ step: 8, bright: [60, 255], near: [215, 48, 56], tol: 60, axis: "cols", median: true, gap: 3 }),
  px_opts_undefined: s({ step: undefined, r: [1, 2] }),
  px_opts_fraction: s({ bright: [60.5, 255] }),
  find_opts: s({ scales: [0.94, 1, 1.06], step: 2, min: 0.8 }),
  find_opts_array: s([[0.94, 1, 1.06], 2]),
  find_opts_bad_scales: s({ scales: [0, -1, 1.5, 1e-320] }),
  median_opts: s({ step_x: 2, exclude: [10, 10, 20, 20] }),
  rgb: s({ r: 255, g: 0, b: 0 }),
  ocr_opts: s({ scale: 2, filter: "lanczos", isolate: 500, raw: true, part: "pause_map" }),
  page_list: s([
    { id: "p1", option: "", any_of: [], hold_ms: 0, end_when_dark: false, reread_ms: 0, follow: "", content: null,
      buttons: { x: 0.1, y: 0.2, w: 0.3, h: 0.05 }, alongside: false },
    { id: "p2", option: "sw", any_of: ["a", "b"], hold_ms: 2 ** 53, end_when_dark: true, reread_ms: 1500,
      follow: "menu", content: [0.1, 0.2, 0.5, 0.5], buttons: null, alongside: true },
  ]),
  page_list_huge_hold: s([{ id: "p1", hold_ms: 1e21 }]),
  option_list: s([
    { id: "a", name: { en: "A", ar: "\u0628" }, about: "About", on: true, inherits: "", replaces: "" },
    { id: "b", name: 7, about: null, on: false, inherits: "a", replaces: "a" },
  ]),
  option_list_lone_surrogate: s([{ id: "x", name: "\ud800" }]),
};
writeFileSync("script_texts.json", JSON.stringify(texts, null, 1) + "\n");
