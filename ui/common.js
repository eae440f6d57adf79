// The drawing library of every page that shows translations (overlay windows, the main window's preview, the TV and
// stream-recording pages): the module exports one object `AS`, made of the library's parts (draw_text.js,
// draw_lines.js, draw_screens.js, draw_phones.js). Every function draws into elements the caller owns; the library's
// tables live as long as the page.
import {STEADY, alignOf, anchor, atText, dir, esc, fallback, inkOffset, latinRuns, loadBoxFonts,
    matchedPx, rectFor, renderBox, rgbOf, segHtml, setLang, steady, styleOf, validColor, withIcons} from './draw_text.js';
import {COVER, COVER_MATCH, FOLLOW, coverLook, coverMatch, drawLine, followLook, fxOf, look,
    measureBox, placeAtText, placeUnderText, ridePlace} from './draw_lines.js';
import {emojiText, renderButtons, renderScreen, withEmoji} from './draw_screens.js';
import {PHONE_BOX, PHONE_FIT, PHONE_QUAD, drawViewArea, holdBox, matrix3d, nearKey, renderChat,
    renderHelp, renderPhone, renderPhoneRead, viewBand} from './draw_phones.js';

export const AS = {
  _phone: {PHONE_BOX, PHONE_FIT, PHONE_QUAD},
  STEADY,
  steady,
  setLang,
  styleOf,
  esc,
  segHtml,
  rectFor,
  alignOf,
  anchor,
  renderBox,
  loadBoxFonts,
  matchedPx,
  COVER_MATCH,
  coverMatch,
  placeUnderText,
  atText,
  placeAtText,
  look,
  COVER,
  FOLLOW,
  fxOf,
  coverLook,
  followLook,
  drawLine,
  ridePlace,
  measureBox,
  renderScreen,
  renderButtons,
  renderHelp,
  renderPhone,
  viewBand,
  drawViewArea,
  // Shared with the game pages, buttons and phones: text with icon markers, colour reading and the ink measure.
  _dir: dir,
  _fallback: fallback,
  _latinRuns: latinRuns,
  _withIcons: withIcons,
  _rgbOf: rgbOf,
  _validColor: validColor,
  _inkOffset: inkOffset,
  _withEmoji: withEmoji,
  _emojiText: emojiText,
  _renderChat: renderChat,
  _renderPhoneRead: renderPhoneRead,
  _holdBox: holdBox,
  _nearKey: nearKey,
  _matrix3d: matrix3d,
};
// The library is on window as well, for the page tests, which draw with it.
window.AS = AS;
