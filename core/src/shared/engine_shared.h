// The record that the engine and the application share; it lives inside CaptureState. Every member has a lock of its
// own and is locked alone, except in these fixed nestings: `cover_events`, then `shown`, then `covers`; `help`, then
// `help_box`; the translation memory's lock, then `menu_translations`; `menu_translations`, then `menu_misses`;
// `phone`, then `phone_seen_at`.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helpbox/reader.h"
#include "json/value.h"
#include "shared/guarded.h"

// In namespace capture: these records were split out of the capture state and kept its names (capture::).
namespace capture {

// The live translation lines that the LAN, TV and stream-recording pages read: at most 200 records, oldest first and
// so in the order of their ids. A record's id is taken from `seq` before the record is added: no record has an id above
// it, and a poll for the records after it has nothing to read.
struct LiveLines {
  Guarded<std::deque<json::Value>> ring;
  std::atomic<std::uint64_t> seq{0};  // the id of the last record taken; never reset
  std::atomic<bool> off{false};       // while set, no line is recorded
};

// The translations of menu texts, for one target language; emptied before a new text when it holds
// kMenuTranslationTexts (the phone's and the chat's lines come through it too, so a long play would grow it without
// end, and a phone piece is looked up in it text by text).
inline constexpr std::size_t kMenuTranslationTexts = 2048;
struct MenuTranslations {
  std::string lang;
  std::map<std::string, std::string, std::less<>> texts;  // English menu text -> translation
};

// The help box as the pass last read it: the grey sample of the probe region and the reading made from it (nothing
// when the box was absent).
struct HelpBoxCache {
  std::vector<std::uint8_t> sample;
  std::optional<helpbox::HelpBoxRead> read;
};

struct EngineShared {
  // Rectangles (x, y, w, h as the layout gives them) of the shown layout's private menu texts. Written by the pass
  // (emptied by the screen clear); read by the snapshot command.
  Guarded<std::vector<std::array<double, 4>>> private_rects;
  // English menu texts whose translation came back empty. Written by the translation worker.
  Guarded<std::vector<std::string>> menu_misses;
  // Written by the translation worker ("__menu" jobs); read by the pass's menu and help-box translation.
  Guarded<MenuTranslations> menu_translations;
  // The last "screen" layout (what get_screen reports), none before the first recognised screen. Written by the pass
  // (cleared by the screen clear); read by get_screen, the live view and the frame saver.
  Guarded<std::optional<json::Value>> screen_layout;
  // The translated segments of the current screen's reason text: null until the first, [] after every clear.
  // Written by the translation worker and the screen clear; read by get_screen, the live view and the frame saver.
  Guarded<json::Value> screen_reason;
  // What each area shows: area -> {"en", "ar"}. Written by the cover worker; read by the support message and the
  // frame saver.
  Guarded<std::map<std::string, json::Value>> on_screen;
  // The JSON of the line event each area showed last. Written by the cover worker; read by the pass and the live
  // view.
  Guarded<std::map<std::string, json::Value>> shown;
  // Each area's cover: the placeholder over game text whose translation is on its way. Written through
  // engine::emit_cover (the pass, the cover worker) and by the cover worker's show; read by the pass and the live view.
  Guarded<std::map<std::string, json::Value>> covers;
  // Held (outermost) over every change of `covers` together with its "cover" event, so that two threads never leave
  // the overlay showing a cover other than the map's.
  std::mutex cover_events;  // orders changes with their events; `covers` has its own lock
  // The last "phone" value. Written by the phone step and the pass; read by get_phone and the live view.
  Guarded<std::optional<json::Value>> phone;
  // When the phone last counted as up. Written by the phone step and the pass; read by the pass.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> phone_seen_at;
  // The last "buttons" value. Written by the pass; read by get_buttons and the live view.
  Guarded<std::optional<json::Value>> buttons;
  // Each area's last reading: area id -> {"read", "kept", "sure", "at"}. Written by the pass; read by the support
  // message.
  Guarded<std::map<std::string, json::Value>> area_readings;
  // The last "help" value. Written by the pass's help step; read by the live view and the overlay manager.
  Guarded<std::optional<json::Value>> help;
  // The help box's last reading. Written by the pass's help step and engine::clear_help; read by the pass.
  Guarded<std::optional<HelpBoxCache>> help_box;
  // Written by the cover and translation workers (live::push_line); read by the page servers.
  LiveLines live;
  // {"code", "rtl"} of the target language, null before the first pass. Written by the pass; copied by the LAN
  // page's live document.
  Guarded<json::Value> language;
  // Set by the pass when it shows a layout, cleared by the screen clear; read by the overlay manager.
  std::atomic<bool> screen_shown{false};
  // Set with every new "phone" value, cleared by the pass when the phone goes; read by the overlay manager.
  std::atomic<bool> phone_shown{false};
  // Set to whether the buttons layout the pass emits is not null; read by the overlay manager.
  std::atomic<bool> buttons_shown{false};
};

}  // namespace capture
