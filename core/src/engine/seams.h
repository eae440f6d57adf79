#pragma once
// The engine's reach into the modules it drives each pass: page scripts, the phone and chat readers with the phone
// pass, the screens module and the speakers (engine/speaker_seam.h). Each is one small interface held by the engine context. The default
// implementations give the neutral answer (no script, no phone, no chat message, no speaker part); the program binds
// the real module where it exists and the engine's tests script them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "engine/clock.h"
#include "engine/speaker_seam.h"
#include "json/value.h"
#include "ocr/engines.h"
#include "screens/frame_tests.h"
#include "screens/layout.h"
#include "shared/captured_frame.h"

namespace screens {
class ScreenWords;
}

namespace engine {

struct EngineSetup;

// ---- Page scripts ----

// What the pass reads of one page of a game's page script.
struct ScriptPage {
  std::string id;
  std::uint64_t hold_ms = 0;
  std::uint64_t reread_ms = 0;
  bool end_when_dark = false;
  bool alongside = false;  // read beside the main screen for its buttons
  bool operator==(const ScriptPage&) const = default;
};

// A game's loaded page script and the calls of its page functions.
class PageScripts {
 public:
  virtual ~PageScripts() = default;
  virtual const std::vector<ScriptPage>& pages() const = 0;  // in the script's order
  virtual std::string source() const = 0;                     // "downloaded" or "built in"
  virtual std::uint64_t version() const = 0;                  // the number after "// pages-version:"

  virtual std::optional<ScriptPage> find_page(std::string_view page) const = 0;
  virtual bool has_page(std::string_view page) const = 0;
  virtual bool page_has_function(std::string_view page, std::string_view function) const = 0;
  virtual bool page_enabled(const config::ProfileOpts& options, const ScriptPage& page) const = 0;
  virtual void publish_switch_states(const config::ProfileOpts& options) = 0;
  // The page's function's JSON answer; none when the call failed or the answer was too large.
  virtual std::optional<json::Value> call_page_function(std::string_view page, std::string_view function,
                                                        const capture::CapturedFrame& frame,
                                                        const ocr::OcrEngines* recogniser,
                                                        const json::Value& argument) = 0;
  // The "present" answer; none when it is null or the call failed.
  virtual std::optional<json::Value> page_present(std::string_view page, const capture::CapturedFrame& frame,
                                                  const ocr::OcrEngines* recogniser) = 0;
  virtual std::optional<screens::ScreenLayout> read_page(std::string_view page, const capture::CapturedFrame& frame,
                                                         const ocr::OcrEngines* recogniser,
                                                         const json::Value& argument) = 0;
  virtual std::optional<screens::ScreenLayout> reread_page(std::string_view page,
                                                           const capture::CapturedFrame& frame,
                                                           const ocr::OcrEngines* recogniser,
                                                           const screens::ScreenLayout& shown) = 0;
  virtual base::Result<bool> call_same(std::string_view page, const capture::CapturedFrame& frame,
                                       const ocr::OcrEngines* recogniser, const screens::ScreenLayout& shown) = 0;
  // The answer read as a layout with its looks recorded; none when it is not a layout or shows nothing.
  virtual std::optional<screens::ScreenLayout> result_to_layout(std::string_view page, std::string_view function,
                                                                const capture::CapturedFrame& frame,
                                                                const json::Value& answer) = 0;
};

// Loading a game's script and the host's process-wide values.
class PageScriptHost {
 public:
  virtual ~PageScriptHost() = default;
  // The game's downloaded script when it may run, else its built-in one; none when neither loads.
  virtual std::shared_ptr<PageScripts> load_script(std::string_view game, const std::filesystem::path& data_dir) {
    (void)game, (void)data_dir;
    return nullptr;
  }
  // The game's downloaded script file and its signature file in the data folder; none when the game id forms no
  // file name (it then has no downloaded script).
  virtual std::optional<std::pair<std::filesystem::path, std::filesystem::path>> script_paths(
      const std::filesystem::path& data_dir, std::string_view game) const {
    (void)data_dir, (void)game;
    return std::nullopt;
  }
  // Raised each time a downloaded script is installed or removed.
  virtual std::uint64_t generation() const { return 0; }
  // The page's preferred recogniser, else the given one.
  virtual const ocr::OcrEngines* recognizer_for_page(const PageScripts& script, std::string_view page,
                                                     const ocr::OcrEngines* recogniser) const {
    (void)script, (void)page;
    return recogniser;
  }
};

// ---- Phone and chat readers, the phone pass ----

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PixelRect&) const = default;
};
using Rgb = std::array<std::uint8_t, 3>;

// A text box found on a picture.
struct PhoneTextBox {
  PixelRect rect;
  std::string text;
  bool operator==(const PhoneTextBox&) const = default;
};

// A square beside a piece, relative to the piece.
struct PhoneSquare {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t side = 0;
  bool operator==(const PhoneSquare&) const = default;
};

// A box placed relative to a piece's rectangle (it may start left of or above it).
struct PieceBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PieceBox&) const = default;
};

// One element of a phone screen.
struct PhonePiece {
  std::string text;
  std::vector<PixelRect> emoji;
  std::optional<std::string> name;
  std::optional<PhoneSquare> avatar;
  PixelRect rect;
  std::optional<PieceBox> preview;  // a picture under the sender's name, relative to the piece
  std::optional<PieceBox> badge;    // a small icon beside the message, relative to the piece
  std::optional<PixelRect> box;     // the bubble
  bool title = false;
  bool label = false;
  bool end = false;
  bool boxed = false;
  std::optional<Rgb> edge;
  Rgb bg{};
  Rgb fg{};
  bool operator==(const PhonePiece&) const = default;
};

struct PhonePoint {
  double x = 0;
  double y = 0;
  bool operator==(const PhonePoint&) const = default;
};

// What find_phone_quad reads of a phone screen.
struct PhoneReading {
  std::array<PhonePoint, 4> frame_corners{};
  bool frame_corners_ok = false;
  std::array<PhonePoint, 4> picture_corners{};
  bool picture_corners_ok = false;
  std::vector<PhonePiece> first_pieces;
  std::vector<PixelRect> photos;
  std::vector<PixelRect> stickers;
  std::optional<capture::CapturedFrame> deskewed;  // when the phone is turned
  double turn_degrees = 0;
  std::optional<PixelRect> lit;
};

// One chat panel message.
struct ChatReading {
  std::string text;
  std::vector<PixelRect> emoji;
  std::optional<std::string> name;
  PixelRect rect;
  std::optional<PixelRect> avatar;
  std::optional<PixelRect> badge;
  Rgb bg{};
  Rgb fg{};
  Rgb name_fg{};
  bool operator==(const ChatReading&) const = default;
};

// Pixels as the readers take them: RGBA rows of w * 4 bytes.
struct Pixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

class PhoneReaders {
 public:
  virtual ~PhoneReaders() = default;
  virtual std::optional<PixelRect> find_phone_body(Pixels) { return std::nullopt; }
  virtual std::optional<PixelRect> scan_phone(Pixels, std::uint8_t brightness, bool, bool, std::uint32_t spread) {
    (void)brightness, (void)spread;
    return std::nullopt;
  }
  virtual std::vector<PhoneTextBox> phone_text_boxes(const ocr::OcrEngines*, Pixels) { return {}; }
  virtual bool first_piece(const std::vector<PhoneTextBox>&) { return false; }
  virtual std::optional<PhoneReading> find_phone_quad(const ocr::OcrEngines*, Pixels, PixelRect) {
    return std::nullopt;
  }
  virtual std::optional<double> phone_is_upright(const std::vector<PhonePiece>&) { return std::nullopt; }
  // The final pieces, merged with the readers' pieces cache (which it updates).
  virtual std::vector<PhonePiece> read_phone_pieces(const std::vector<PhonePiece>& first, PixelRect, Instant) {
    return first;
  }
  // Empties the pieces cache (the phone moved).
  virtual void forget_pieces() {}
  virtual std::optional<PixelRect> scan_beside_phone(Pixels, const PhoneTextBox&) { return std::nullopt; }
  virtual Rgb phone_in_frame(Pixels, PixelRect, std::uint32_t top, std::uint32_t bottom) {
    (void)top, (void)bottom;
    return {};
  }
  // PNG bytes of the rectangle (relative to the origin) at the size; none when 3 px or less remains.
  virtual std::optional<std::vector<std::uint8_t>> cut_phone_image(Pixels, PixelRect origin, PixelRect rect,
                                                                   std::uint32_t size) {
    (void)origin, (void)rect, (void)size;
    return std::nullopt;
  }
  virtual std::optional<PixelRect> find_chat_panel(Pixels) { return std::nullopt; }
  virtual std::optional<ChatReading> read_chat(const ocr::OcrEngines*, Pixels, PixelRect) { return std::nullopt; }
  // The translation cut to the visible share of the English.
  virtual std::string chat_line_key(std::string_view translation, std::string_view visible, std::string_view full) {
    (void)visible, (void)full;
    return std::string(translation);
  }

  // The workers' phone pass: true when it handled the phone this pass.
  virtual bool run_phone_pass(const EngineSetup&, const config::Config&, const capture::CapturedFrame&,
                              const ocr::OcrEngines*) {
    return false;
  }
  // Forgets the phone pass's remembered state (the pause page is up).
  virtual void reset_phone_pass() {}
};

// ---- Screens ----

class ScreensModule {
 public:
  virtual ~ScreensModule() = default;
  // Selects the stored layouts and word lists of "game/language".
  virtual void stored_layout(std::string_view game, std::string_view language) { (void)game, (void)language; }
  virtual bool frame_is_dark(const screens::FrameView&) { return false; }
  virtual screens::Look crop_region(const screens::FrameView&, const screens::Rect&) { return {}; }
  virtual bool region_matches(const screens::FrameView&, const screens::Rect&, const screens::Look& look) {
    return look.empty();
  }
  // True when the region has changed.
  virtual bool region_same(const screens::FrameView&, const screens::Rect&, const screens::Look&) { return false; }
  virtual void match_rows(const screens::FrameView&, screens::ScreenLayout& fresh, const screens::ScreenLayout&) {
    (void)fresh;
  }
  virtual void layout_changed(screens::ScreenLayout& fresh, const screens::ScreenLayout& shown) {
    (void)fresh, (void)shown;
  }
  virtual void page_layout_images(const screens::FrameView&, screens::ScreenLayout&) {}
  virtual bool texts_similar(std::string_view a, std::string_view b) { return a == b; }
  virtual std::optional<std::string> read_layout_items(std::string_view text) {
    (void)text;
    return std::nullopt;
  }
  virtual std::optional<std::pair<std::string, std::string>> closest_known_word(std::string_view text) {
    (void)text;
    return std::nullopt;
  }
  virtual std::optional<std::string> layout_from_page(std::string_view text) {
    (void)text;
    return std::nullopt;
  }
};

// The screens module over the application's screen words.
std::shared_ptr<ScreensModule> screens_module(std::shared_ptr<screens::ScreenWords> words);

// The seams of one engine; each member is never null.
struct EngineSeams {
  std::shared_ptr<PageScriptHost> page_scripts = std::make_shared<PageScriptHost>();
  std::shared_ptr<PhoneReaders> phone = std::make_shared<PhoneReaders>();
  std::shared_ptr<ScreensModule> screens = std::make_shared<ScreensModule>();
  std::shared_ptr<const SpeakerSeam> speakers = speaker_seam();  // the speaker module
};

}  // namespace engine
