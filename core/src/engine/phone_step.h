#pragma once
// The phone step of the reading pass: it finds the game's phone, waits for its picture to settle, reads the
// conversation and hands it to a phone-chat thread that translates it off the reader thread. Later passes poll the
// thread's reply without waiting, hold back replies that come too soon after the last one, and publish "phone" (the
// phone view beside the phone) whenever it changes. The step also keeps the shared phone-seen time current.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"
#include "config/types.h"
#include "engine/pass.h"
#include "engine/phone_chat.h"
#include "engine/seams.h"
#include "ocr/engines.h"
#include "phone/tracker.h"
#include "phone_read/conversation.h"
#include "phone_read/cutout.h"
#include "phone_read/system_lines.h"
#include "shared/captured_frame.h"

namespace engine {

// The ink the phone shows: a signature that changes with its picture, and the share of samples that are ink.
struct PhoneInk {
  std::vector<std::uint8_t> signature;
  double share = 0.0;
};

// What the phone step reads of a frame, through the phone modules (`phone_step_readers` binds them); the engine's
// tests script it.
class PhoneStepReaders {
 public:
  virtual ~PhoneStepReaders() = default;
  virtual std::optional<PixelRect> find_phone(const capture::CapturedFrame& frame) = 0;
  // Corners clockwise from the top-left one.
  virtual std::optional<PhoneInk> find_ink(const capture::CapturedFrame& frame, const std::array<PhonePoint, 4>&) = 0;
  // The prompts of the frame's lower-right corner; empty without a recogniser.
  virtual std::vector<PhoneTextBox> read_hint_corner(const ocr::OcrEngines* recogniser,
                                                     const capture::CapturedFrame& frame) = 0;
  virtual bool hints_show_app(const std::vector<PhoneTextBox>& hints) = 0;
  // The phone screen's light background colour, sampled between the rows top and bottom.
  virtual Rgb screen_colour(const capture::CapturedFrame& frame, const PixelRect& phone, std::uint32_t top,
                            std::uint32_t bottom) = 0;
  // The phone's screen cut out and enlarged for the line recogniser.
  virtual std::optional<phone_read::PhoneCutout> locate_screen(const capture::CapturedFrame& frame,
                                                               const PixelRect& phone) = 0;
  virtual std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>& lines) = 0;
  // The conversation: the header text and the pieces, in pixels of the cut-out.
  virtual phone_read::ChatReading read_phone(std::vector<ocr::RecognizedLine> lines,
                                             const phone_read::PhoneCutout& screen) = 0;
  // Called on the phone-chat threads: must be safe to call from any thread.
  virtual phone_read::SystemLine system_line_kind(std::string_view text) = 0;
};

// The phone modules behind the step's readers.
std::shared_ptr<PhoneStepReaders> phone_step_readers();

// Runs the phone step on the frame; true when the phone counts as up in this pass. Its state is the engine
// context's phone members.
bool run_phone_pass(const EngineSetup& setup, const config::Config& settings, const capture::CapturedFrame& frame,
                    const ocr::OcrEngines* recogniser, const std::shared_ptr<PhoneStepReaders>& readers);

// Drops the phone step's state (the pause page is up): a running phone-chat thread's reply is lost.
void reset_phone_pass(EngineContext& context);

// What the step hands a phone-chat thread (which owns it).
struct PhoneChatJob {
  config::Config settings;
  Sender<PhoneReply> reply;
  TranslatorFactory translators;
  std::string header;
  std::vector<PhoneChatPiece> pieces;
  std::shared_ptr<memory::MemoryContext> memory;
  std::shared_ptr<PhoneStepReaders> readers;  // for the system lines
  double tilt = 0.0;                          // degrees, within [-30, 30]
  std::array<double, 4> box{};                // the phone rectangle as fractions of the frame
};

// The phone-chat thread's body: the reading translated, "tilt" (one decimal) and "box" added, sent on the reply
// channel. A send to a dropped reply end is ignored.
void run_phone_chat_thread(EngineContext& context, PhoneChatJob job);

// The translated reading placed on the frame: "tilt" (rounded to one decimal) and "box" added to its object.
void place_phone_reading(json::Value& reading, double tilt, const std::array<double, 4>& box);

// The "phone" event: where the chat is drawn, the screen's colour, the reading shown ("read", null while none has
// come) and "wait" while none has.
json::Value phone_read_view(const std::array<double, 4>& screen, const std::string& screen_bg,
                            const std::optional<json::Value>& shown);

// The screen rectangle [left, top, width, height] for a phone at x pixels, w wide, in a W x H frame: the phone's own
// left edge and width, a height of 1.9 times the width (clamped to 16 % .. 24 % of the frame) but at most 76 % of
// the frame's height, centred vertically.
std::array<double, 4> phone_screen_rect(double x, double w, double frame_w, double frame_h);

// The tilt of the text: the median of the line angles (total order), clamped to [-30, 30]; 0 for no angles.
double median_tilt(std::vector<double> angles);

// The piece points mapped from pixels of the cut-out (enlarged `scale` times, its corner at (ox, oy)) to fractions
// of the frame, each clamped to [0, 1].
void map_pieces_to_frame(std::vector<PhoneChatPiece>& pieces, double scale, double ox, double oy, double frame_w,
                         double frame_h);

// "#rrggbb".
std::string colour_text(const Rgb& c);

// The accepted phone rectangle: the stored one while a smaller one at least 90 % inside it comes within 1.2 s of
// storing, else the new one (then stored with `now`).
PixelRect steady_rect(PhoneRectMemory& memory, const PixelRect& fresh, Instant now);

// The phone seam bound to the phone modules: the phone pass over the step readers, the chat panel, and the phone
// finder, screen reader, pieces cache, corner prompts and picture probes of the step-by-step reader.
class PhonePassReaders : public PhoneReaders {
 public:
  explicit PhonePassReaders(std::shared_ptr<PhoneStepReaders> readers) : readers_(std::move(readers)) {}
  bool run_phone_pass(const EngineSetup& setup, const config::Config& settings, const capture::CapturedFrame& frame,
                      const ocr::OcrEngines* recogniser) override;
  // Drops the state of the engine that last ran the step.
  void reset_phone_pass() override;
  // The chat panel through the chat module.
  std::optional<PixelRect> find_chat_panel(Pixels frame) override;
  std::optional<ChatReading> read_chat(const ocr::OcrEngines* recogniser, Pixels frame, PixelRect panel) override;
  // The step-by-step reader's phone readers.
  std::optional<PixelRect> find_phone_body(Pixels frame) override;
  std::optional<PixelRect> scan_phone(Pixels frame, std::uint8_t brightness, bool portrait, bool wide,
                                      std::uint32_t spread) override;
  std::vector<PhoneTextBox> phone_text_boxes(const ocr::OcrEngines* recogniser, Pixels frame) override;
  bool first_piece(const std::vector<PhoneTextBox>& boxes) override;
  std::optional<PhoneReading> find_phone_quad(const ocr::OcrEngines* recogniser, Pixels frame, PixelRect rect) override;
  std::optional<double> phone_is_upright(const std::vector<PhonePiece>& pieces) override;
  std::vector<PhonePiece> read_phone_pieces(const std::vector<PhonePiece>& first, PixelRect rect, Instant now) override;
  void forget_pieces() override;
  std::optional<PixelRect> scan_beside_phone(Pixels frame, const PhoneTextBox& box) override;
  Rgb phone_in_frame(Pixels frame, PixelRect rect, std::uint32_t top, std::uint32_t bottom) override;
  const std::shared_ptr<PhoneStepReaders>& step_readers() const { return readers_; }

 private:
  std::shared_ptr<PhoneStepReaders> readers_;
  base::Mutex pieces_lock_;
  phone::PieceMemory pieces_ QV_GUARDED_BY(pieces_lock_);  // the pieces cache
  base::Mutex lock_;
  std::weak_ptr<EngineContext> context_ QV_GUARDED_BY(lock_);  // the engine that last ran the step
};

}  // namespace engine
