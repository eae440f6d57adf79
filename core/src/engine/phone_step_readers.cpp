// The phone step's readers bound to the phone modules: the phone finder, the corner prompts, the screen's light tone,
// the cut-out with its ink profile, the tilt of the lines and the conversation reader with the game's names.
#include <memory>

#include "chat/panel.h"
#include "engine/phone_step.h"
#include "phone/detect.h"
#include "phone/probes.h"
#include "phone/prompts.h"
#include "phone/screen_read.h"
#include "phone/pixels.h"
#include "phone/tracker.h"
#include "phone_read/conversation.h"
#include "phone_read/cutout.h"
#include "speaker/match.h"

namespace engine {

namespace {

// Adapts each reader call to the phone modules by repacking rectangles, corners, colours and text
// between the engine's types and theirs. It has no fields, so calls from the reader thread and
// from the phone-chat threads share no state through the object itself.
class ModuleReaders final : public PhoneStepReaders {
 public:
  std::optional<PixelRect> find_phone(const capture::CapturedFrame& frame) override {
    const auto r = phone::find_phone(frame.pixels, frame.w, frame.h);
    if (!r) return std::nullopt;
    return PixelRect{r->x, r->y, r->w, r->h};
  }

  std::optional<PhoneInk> find_ink(const capture::CapturedFrame& frame,
                                   const std::array<PhonePoint, 4>& corners) override {
    // Corners are copied by index, so the clockwise order from the top-left that the caller keeps
    // is the order the ink profile gets. The profile's bands become the signature and its edge
    // density the share. This binding always returns a value, even though the interface allows
    // none.
    phone_read::PhoneQuad quad;
    for (std::size_t i = 0; i < 4; ++i) quad[i] = {corners[i].x, corners[i].y};
    phone_read::InkProfile ink = phone_read::ink_profile(frame.pixels, frame.w, frame.h, quad);
    return PhoneInk{std::move(ink.bands), ink.edge_density};
  }

  std::vector<PhoneTextBox> read_hint_corner(const ocr::OcrEngines* recogniser,
                                             const capture::CapturedFrame& frame) override {
    std::vector<PhoneTextBox> out;
    // Without a recogniser the result is an empty list, which a caller can't tell apart from a
    // corner without prompts.
    if (!recogniser) return out;
    // The lines are discarded after the loop, so their texts are moved out instead of copied.
    for (phone::PromptLine& l : phone::read_corner_prompts(*recogniser, frame.pixels, frame.w, frame.h)) {
      out.push_back({PixelRect{l.x, l.y, l.w, l.h}, std::move(l.text)});
    }
    return out;
  }

  bool hints_show_app(const std::vector<PhoneTextBox>& hints) override {
    std::vector<phone::PromptLine> lines;
    // The texts are copied here because the hints still belong to the caller.
    for (const PhoneTextBox& b : hints) lines.push_back({b.rect.x, b.rect.y, b.rect.w, b.rect.h, b.text});
    return phone::prompts_show_phone(lines);
  }

  Rgb screen_colour(const capture::CapturedFrame& frame, const PixelRect& r, std::uint32_t top,
                    std::uint32_t bottom) override {
    // edge_tone gives the colour in packed form. It is unpacked into channels first, and each
    // channel is then narrowed to the byte the engine's Rgb holds.
    const phone::Rgb c =
        phone::unpack(phone::edge_tone(frame.pixels, frame.w, frame.h, {r.x, r.y, r.w, r.h}, top, bottom));
    return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
  }

  std::optional<phone_read::PhoneCutout> locate_screen(const capture::CapturedFrame& frame,
                                                       const PixelRect& r) override {
    return phone_read::cut_out_phone(frame.pixels, frame.w, frame.h, {r.x, r.y, r.w, r.h});
  }

  std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>& lines) override {
    // The phone:: qualifier is needed: a bare phone_tilt_lines would name this member function and
    // call itself.
    return ::phone::phone_tilt_lines(lines);
  }

  phone_read::ChatReading read_phone(std::vector<ocr::RecognizedLine> lines,
                                     const phone_read::PhoneCutout& screen) override {
    // The probes come from the same cut-out as the bounds passed below, so the lines must have
    // been recognised on that cut-out too. Lines in frame pixels would be compared with the wrong
    // edges.
    phone_read::PhoneProbes probes = phone_read::cutout_probes(screen);
    // The known-name test comes from the speaker module, not from the cut-out, so it is set
    // separately and must be in place before read_phone runs.
    probes.is_known_name = [](std::string_view t) { return speaker::is_known_name(t); };
    return phone_read::read_phone(std::move(lines), screen.left, screen.right, screen.bottom, probes);
  }

  // Runs on the phone-chat threads, so any state added to this class and used here would need its
  // own locking.
  phone_read::SystemLine system_line_kind(std::string_view text) override {
    return phone_read::system_line_kind(text);
  }
};

// These conversions copy position and size unchanged: no scaling, clamping or shift of origin
// happens between the engine's and the modules' rectangles.
phone::PhoneRect phone_rect(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }
PixelRect pixel_rect(const phone::PhoneRect& r) { return {r.x, r.y, r.w, r.h}; }
PixelRect pixel_rect(const phone::Rect& r) { return {r.x, r.y, r.w, r.h}; }

Rgb rgb(const std::array<std::uint8_t, 3>& c) { return {c[0], c[1], c[2]}; }

// A piece as the engine's view takes it: the header is the title, a centred note a label, the owner's bubble ends the
// row, a found outline makes it boxed and is its box, the picture under a sender's name its preview and the icon
// beside it its badge, the frame colour its edge.
PhonePiece to_piece(const phone::PhoneItem& it) {
  PhonePiece p;
  p.text = it.text;
  for (const phone::Rect& b : it.boxes) p.emoji.push_back(pixel_rect(b));
  p.name = it.name;
  // Avatar, picture and icon are stored as dx/dy offsets with a size, unlike the rectangle, the
  // outline and the emoji boxes, so they are copied field by field and don't go through
  // pixel_rect.
  if (it.avatar) p.avatar = PhoneSquare{it.avatar->dx, it.avatar->dy, it.avatar->size};
  p.rect = pixel_rect(it.rect);
  if (it.picture) p.preview = PieceBox{it.picture->dx, it.picture->dy, it.picture->w, it.picture->h};
  if (it.icon) p.badge = PieceBox{it.icon->dx, it.icon->dy, it.icon->w, it.icon->h};
  if (it.outline) p.box = pixel_rect(*it.outline);
  p.title = it.header;
  p.label = it.colours.centred;
  p.end = it.colours.own;
  // Both box and boxed follow from the outline, so in a piece built here they always agree.
  p.boxed = it.outline.has_value();
  // The edge stays unset without a frame, so a black frame colour can't be mistaken for no frame
  // at all.
  if (it.colours.frame_present) p.edge = rgb(it.colours.frame);
  p.bg = rgb(it.colours.bubble);
  p.fg = rgb(it.colours.ink);
  return p;
}

// The inverse of to_piece, needed because the tracker and the tilt test work on the modules'
// items. A field added to one function must be added to the other, or it is lost when pieces pass
// through read_phone_pieces. The boxed flag is not read: the outline is taken from box alone, and
// to_piece sets the flag again from it.
phone::PhoneItem to_item(const PhonePiece& p) {
  phone::PhoneItem it;
  it.text = p.text;
  for (const PixelRect& b : p.emoji) it.boxes.push_back({b.x, b.y, b.w, b.h});
  it.name = p.name;
  if (p.avatar) it.avatar = phone::PhoneAvatar{p.avatar->x, p.avatar->y, p.avatar->side};
  it.rect = {p.rect.x, p.rect.y, p.rect.w, p.rect.h};
  if (p.preview) it.picture = phone::OffsetBox{p.preview->x, p.preview->y, p.preview->w, p.preview->h};
  if (p.badge) it.icon = phone::OffsetBox{p.badge->x, p.badge->y, p.badge->w, p.badge->h};
  if (p.box) it.outline = phone::Rect{p.box->x, p.box->y, p.box->w, p.box->h};
  it.header = p.title;
  it.colours.centred = p.label;
  it.colours.own = p.end;
  // The presence flag and the colour are set together, so an item without an edge keeps its
  // default flag and to_piece leaves the edge unset again.
  if (p.edge) {
    it.colours.frame_present = 1;
    it.colours.frame = *p.edge;
  }
  it.colours.bubble = p.bg;
  it.colours.ink = p.fg;
  return it;
}

}  // namespace

std::shared_ptr<PhoneStepReaders> phone_step_readers() { return std::make_shared<ModuleReaders>(); }

std::optional<PixelRect> PhonePassReaders::find_chat_panel(Pixels frame) {
  const auto r = chat::find_chat_panel(frame.rgba, frame.w, frame.h);
  if (!r) return std::nullopt;
  return PixelRect{r->x, r->y, r->w, r->h};
}

std::optional<ChatReading> PhonePassReaders::read_chat(const ocr::OcrEngines* recogniser, Pixels frame,
                                                       PixelRect panel) {
  // No recogniser and no chat found give the same empty result.
  if (!recogniser) return std::nullopt;
  auto m = chat::read_chat(*recogniser, frame.rgba, frame.w, frame.h, {panel.x, panel.y, panel.w, panel.h});
  if (!m) return std::nullopt;
  const auto px = [](const ocr::PixelRect& r) { return PixelRect{r.x, r.y, r.w, r.h}; };
  // This local converter hides the file's rgb helper, because the chat module's colours have named
  // channels where the phone items use three-byte arrays.
  const auto rgb = [](const chat::Rgb8& c) {
    return Rgb{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
  };
  ChatReading out;
  out.text = std::move(m->message);
  for (const ocr::PixelRect& e : m->emoji) out.emoji.push_back(px(e));
  out.name = std::move(m->name);
  out.rect = px(m->panel);
  // Avatar and badge are optional on their own: a chat without either still gives a reading.
  if (m->avatar) out.avatar = px(*m->avatar);
  if (m->badge) out.badge = px(*m->badge);
  out.bg = rgb(m->bg);
  out.fg = rgb(m->fg);
  out.name_fg = rgb(m->name_fg);
  return out;
}

std::optional<PixelRect> PhonePassReaders::find_phone_body(Pixels frame) {
  const auto r = phone::find_phone_body(frame.rgba, frame.w, frame.h);
  if (!r) return std::nullopt;
  return pixel_rect(*r);
}

std::optional<PixelRect> PhonePassReaders::scan_phone(Pixels frame, std::uint8_t brightness, bool portrait, bool wide,
                                                      std::uint32_t spread) {
  const auto r = phone::scan_phone(frame.rgba, frame.w, frame.h, brightness, portrait, wide, spread);
  if (!r) return std::nullopt;
  return pixel_rect(*r);
}

std::vector<PhoneTextBox> PhonePassReaders::phone_text_boxes(const ocr::OcrEngines* recogniser, Pixels frame) {
  std::vector<PhoneTextBox> out;
  // As with the corner prompts, no recogniser gives an empty list.
  if (!recogniser) return out;
  for (phone::PromptLine& l : phone::phone_text_boxes(*recogniser, frame.rgba, frame.w, frame.h)) {
    out.push_back({PixelRect{l.x, l.y, l.w, l.h}, std::move(l.text)});
  }
  return out;
}

bool PhonePassReaders::first_piece(const std::vector<PhoneTextBox>& boxes) {
  std::vector<phone::PromptLine> lines;
  for (const PhoneTextBox& b : boxes) lines.push_back({b.rect.x, b.rect.y, b.rect.w, b.rect.h, b.text});
  return phone::first_piece(lines);
}

std::optional<PhoneReading> PhonePassReaders::find_phone_quad(const ocr::OcrEngines* recogniser, Pixels frame,
                                                              PixelRect rect) {
  // This is the one case that returns nothing. With a recogniser a reading always comes back, even
  // when no corners were found, so callers must check the two corner flags before using the
  // corners.
  if (!recogniser) return std::nullopt;
  phone::PhoneReadout r = phone::find_phone_quad(*recogniser, frame.rgba, frame.w, frame.h, phone_rect(rect));
  PhoneReading out;
  const auto corners = [](const phone::PhoneQuad& q) {
    std::array<PhonePoint, 4> c{};
    for (std::size_t i = 0; i < 4; ++i) c[i] = {q.corners[i].x, q.corners[i].y};
    return c;
  };
  // The frame's corners and the picture's corners are found independently, so one flag can be set
  // without the other.
  if (r.quad) {
    out.frame_corners = corners(*r.quad);
    out.frame_corners_ok = true;
  }
  if (r.read_quad) {
    out.picture_corners = corners(*r.read_quad);
    out.picture_corners_ok = true;
  }
  for (const phone::PhoneItem& it : r.items) out.first_pieces.push_back(to_piece(it));
  for (const phone::Rect& b : r.photos) out.photos.push_back(pixel_rect(b));
  for (const phone::Rect& b : r.stickers) out.stickers.push_back(pixel_rect(b));
  // The turned picture arrives as bare pixels and takes the width and height of the input frame,
  // so it must have the same dimensions. Its buffer is moved, not copied.
  if (r.turned) {
    capture::CapturedFrame turned;
    turned.w = frame.w;
    turned.h = frame.h;
    turned.pixels = std::move(*r.turned);
    out.deskewed = std::move(turned);
  }
  out.turn_degrees = r.tilt;
  if (r.screen) out.lit = pixel_rect(*r.screen);
  return out;
}

std::optional<double> PhonePassReaders::phone_is_upright(const std::vector<PhonePiece>& pieces) {
  std::vector<phone::PhoneItem> items;
  for (const PhonePiece& p : pieces) items.push_back(to_item(p));
  const phone::AvatarTilt t = phone::phone_is_upright(items);
  // An angle that could not be measured gives nothing, which keeps it distinct from a measured
  // angle of 0 degrees.
  if (!t.ok) return std::nullopt;
  return t.angle;
}

std::vector<PhonePiece> PhonePassReaders::read_phone_pieces(const std::vector<PhonePiece>& first, PixelRect rect,
                                                            Instant now) {
  std::vector<phone::PhoneItem> items;
  for (const PhonePiece& p : first) items.push_back(to_item(p));
  std::vector<phone::PhoneItem> tracked;
  {
    // The lock covers just the tracker call, which works on the shared pieces cache. Converting
    // the items before and after it touches local lists alone, so forget_pieces on another thread
    // waits no longer than the tracking takes.
    base::MutexLock lock(pieces_lock_);
    tracked = phone::read_phone_pieces(pieces_, std::move(items), phone_rect(rect), now);
  }
  // The result is the tracker's list, not the input list, so its length and order need not match
  // the pieces passed in.
  std::vector<PhonePiece> out;
  for (const phone::PhoneItem& it : tracked) out.push_back(to_piece(it));
  return out;
}

void PhonePassReaders::forget_pieces() {
  // Takes the same lock as read_phone_pieces, so the cache is never cleared in the middle of a
  // tracking call.
  base::MutexLock lock(pieces_lock_);
  pieces_.clear();
}

std::optional<PixelRect> PhonePassReaders::scan_beside_phone(Pixels frame, const PhoneTextBox& box) {
  // The box's rectangle alone guides the scan; its text is ignored.
  const auto r = phone::scan_beside_phone(frame.rgba, frame.w, frame.h, phone_rect(box.rect));
  if (!r) return std::nullopt;
  return pixel_rect(*r);
}

Rgb PhonePassReaders::phone_in_frame(Pixels frame, PixelRect rect, std::uint32_t top, std::uint32_t bottom) {
  // Takes the same steps as screen_colour: a packed colour is unpacked, then narrowed to bytes.
  const phone::Rgb c = phone::unpack(phone::phone_in_frame(frame.rgba, frame.w, frame.h, phone_rect(rect), top, bottom));
  return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
}

}  // namespace engine
