// The phone step's readers bound to the phone modules: the phone finder, the corner prompts, the screen's light tone,
// the cut-out with its ink profile, the tilt of the lines and the conversation reader with the game's names.
#include <memory>

#include "chat/panel.h"
#include "engine/phone_step.h"
#include "phone/detect.h"
#include "phone/probes.h"
#include "phone/prompts.h"
#include "phone/pixels.h"
#include "phone/tracker.h"
#include "phone_read/conversation.h"
#include "phone_read/cutout.h"
#include "speaker/match.h"

namespace engine {

namespace {

class ModuleReaders final : public PhoneStepReaders {
 public:
  std::optional<PixelRect> find_phone(const capture::CapturedFrame& frame) override {
    const auto r = phone::find_phone(frame.pixels, frame.w, frame.h);
    if (!r) return std::nullopt;
    return PixelRect{r->x, r->y, r->w, r->h};
  }

  std::optional<PhoneInk> find_ink(const capture::CapturedFrame& frame,
                                   const std::array<PhonePoint, 4>& corners) override {
    phone_read::PhoneQuad quad;
    for (std::size_t i = 0; i < 4; ++i) quad[i] = {corners[i].x, corners[i].y};
    phone_read::InkProfile ink = phone_read::ink_profile(frame.pixels, frame.w, frame.h, quad);
    return PhoneInk{std::move(ink.bands), ink.edge_density};
  }

  std::vector<PhoneTextBox> read_hint_corner(const ocr::OcrEngines* recogniser,
                                             const capture::CapturedFrame& frame) override {
    std::vector<PhoneTextBox> out;
    if (!recogniser) return out;
    for (phone::PromptLine& l : phone::read_corner_prompts(*recogniser, frame.pixels, frame.w, frame.h)) {
      out.push_back({PixelRect{l.x, l.y, l.w, l.h}, std::move(l.text)});
    }
    return out;
  }

  bool hints_show_app(const std::vector<PhoneTextBox>& hints) override {
    std::vector<phone::PromptLine> lines;
    for (const PhoneTextBox& b : hints) lines.push_back({b.rect.x, b.rect.y, b.rect.w, b.rect.h, b.text});
    return phone::prompts_show_phone(lines);
  }

  Rgb screen_colour(const capture::CapturedFrame& frame, const PixelRect& r, std::uint32_t top,
                    std::uint32_t bottom) override {
    const phone::Rgb c =
        phone::unpack(phone::edge_tone(frame.pixels, frame.w, frame.h, {r.x, r.y, r.w, r.h}, top, bottom));
    return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
  }

  std::optional<phone_read::PhoneCutout> locate_screen(const capture::CapturedFrame& frame,
                                                       const PixelRect& r) override {
    return phone_read::cut_out_phone(frame.pixels, frame.w, frame.h, {r.x, r.y, r.w, r.h});
  }

  std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>& lines) override {
    return ::engine::phone_tilt_lines(lines);
  }

  phone_read::ChatReading read_phone(std::vector<ocr::RecognizedLine> lines,
                                     const phone_read::PhoneCutout& screen) override {
    phone_read::PhoneProbes probes = phone_read::cutout_probes(screen);
    probes.is_known_name = [](std::string_view t) { return speaker::is_known_name(t); };
    return phone_read::read_phone(std::move(lines), screen.left, screen.right, screen.bottom, probes);
  }

  phone_read::SystemLine system_line_kind(std::string_view text) override {
    return phone_read::system_line_kind(text);
  }
};

}  // namespace

std::shared_ptr<PhoneStepReaders> phone_step_readers() { return std::make_shared<ModuleReaders>(); }

std::optional<PixelRect> PhonePassReaders::find_chat_panel(Pixels frame) {
  const auto r = chat::find_chat_panel(frame.rgba, frame.w, frame.h);
  if (!r) return std::nullopt;
  return PixelRect{r->x, r->y, r->w, r->h};
}

std::optional<ChatReading> PhonePassReaders::read_chat(const ocr::OcrEngines* recogniser, Pixels frame,
                                                       PixelRect panel) {
  if (!recogniser) return std::nullopt;
  auto m = chat::read_chat(*recogniser, frame.rgba, frame.w, frame.h, {panel.x, panel.y, panel.w, panel.h});
  if (!m) return std::nullopt;
  const auto px = [](const ocr::PixelRect& r) { return PixelRect{r.x, r.y, r.w, r.h}; };
  const auto rgb = [](const chat::Rgb8& c) {
    return Rgb{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
  };
  ChatReading out;
  out.text = std::move(m->message);
  for (const ocr::PixelRect& e : m->emoji) out.emoji.push_back(px(e));
  out.name = std::move(m->name);
  out.rect = px(m->panel);
  if (m->avatar) out.avatar = px(*m->avatar);
  if (m->badge) out.badge = px(*m->badge);
  out.bg = rgb(m->bg);
  out.fg = rgb(m->fg);
  out.name_fg = rgb(m->name_fg);
  return out;
}

}  // namespace engine
