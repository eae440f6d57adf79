// The drawing library of every page that shows translations (overlay windows, the main window's preview, the TV and
// stream-recording pages): one global `AS`, built once from the parts the page loaded before this file
// (draw_text.js, draw_lines.js, draw_screens.js, draw_phones.js, in that order). Every function draws into elements
// the caller owns; the library's tables live as long as the page.
'use strict';

const AS = (() => {
  const {COVER, COVER_MATCH, FOLLOW, PHONE_BOX, PHONE_FIT, PHONE_QUAD, STEADY, alignOf, anchor, atText, coverLook,
      coverMatch, dir, drawLine, drawViewArea, emojiText, esc, fallback, followLook, fxOf, holdBox, inkOffset,
      latinRuns, loadBoxFonts, look, matchedPx, matrix3d, measureBox, nearKey, placeAtText, placeUnderText, rectFor,
      renderBox, renderButtons, renderChat, renderHelp, renderPhone, renderPhoneRead, renderScreen, rgbOf, ridePlace,
      segHtml, setLang, steady, styleOf, validColor, viewBand, withEmoji, withIcons} = AS_PARTS;

  return {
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
})();
