#pragma once
// The pass's own step-by-step reading of the in-game phone (QUORVEL_PHONE_PIECES set, no screen recognised): the
// phone found and kept steady, its screen read, the title gate and the corner hold, the pieces steadied by the phone
// readers' cache; then the view: buttons, pieces and pictures translated (memory, the sender's earlier line, earlier
// "__menu" answers, else one "__menu" job) and published on "phone" when it changed. Also the pause page's clear.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pass.h"
#include "json/value.h"

namespace engine {

// Steps 3 to 8: true when a phone reading was accepted this pass (kept in the context for phone_pieces_view).
bool read_phone_pieces_step(PassRun& run);

// A piece of the view with its translation: none while it is asked for (the piece's own text shows, pending).
struct TranslatedPiece {
  const PhonePiece& piece;
  std::optional<std::string> translation;
};

// A button of the phone's screen with its translation and the picture found beside it.
struct PhoneButton {
  PhoneTextBox box;
  std::string translation;
  std::optional<PixelRect> icon;
};

// The "phone" view of an accepted reading in the frame, its pieces and buttons translated already: the screen and its
// colour, the pieces (names in `lang`), the buttons, the turn and slant, the corners found, photos and stickers.
json::Value write_phone_view(const AcceptedPhone& accepted, const capture::CapturedFrame& frame, std::string_view lang,
                             const Rgb& screen_bg, const std::vector<TranslatedPiece>& pieces,
                             const std::vector<PhoneButton>& buttons);

// Steps 9 to 13: the view of the reading accepted this pass, emitted as "phone" unless it equals the last one.
void phone_pieces_view(PassRun& run);

// The pause page: the phone pass's state forgotten, the phone unseen, and a held "phone" value dropped with its chat
// record ("phone" null once; nothing when none is held).
void end_phone_step(PassRun& run);

// How long a reading without a title piece is shown after the last title piece, and how long stored corners stand in
// for lost ones.
inline constexpr std::chrono::seconds kTitleKeep{3};
inline constexpr std::chrono::milliseconds kCornerHold{1500};

}  // namespace engine
