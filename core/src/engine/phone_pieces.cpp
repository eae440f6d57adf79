/*
 * Finds the in-game phone in a frame and writes its translated view as JSON, in two steps joined
 * by the engine context. read_phone_pieces_step locates and steadies the phone, applies the title
 * gate and leaves an accepted phone in the context; phone_pieces_view takes it out, gathers
 * translations under the memory and menu locks and emits the view when it differs from the last
 * one. Texts without a translation are sent off as menu jobs. end_phone_step resets the readers
 * and withdraws the view. Places are written as fractions of the frame, or of the picture's corner
 * box in the "uv" form.
 */
#include "engine/phone_pieces.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <span>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/capped.h"
#include "engine/chat_view.h"
#include "engine/phone_step.h"
#include "engine/screen_show.h"
#include "memory/engines.h"
#include "memory/partial.h"
#include "memory/segments.h"
#include "ocr/text_tests.h"
#include "phone/cut_image.h"
#include "speaker/match.h"
#include "speaker/written.h"
#include "text/text.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

// The larger value comes first because the unsigned difference would wrap: 3 and 5 give 2, not
// 4294967294.
std::uint32_t gap(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// With a frame 1920 wide, x = 480 becomes 0.25. W and H must not be zero; phone_pieces_view leaves
// early on an empty frame for that reason.
json::Value fractions(double x, double y, double w, double h, double W, double H) {
  json::Array a;
  a.emplace_back(x / W);
  a.emplace_back(y / H);
  a.emplace_back(w / W);
  a.emplace_back(h / H);
  return json::Value(std::move(a));
}

json::Value fractions(const PixelRect& r, double W, double H) { return fractions(r.x, r.y, r.w, r.h, W, H); }

json::Value colour(const Rgb& c) { return json::Value(colour_text(c)); }

// The screen box of the picture corners, for the "uv" form of rectangles; none when the corners are not usable or the
// box is under 8 pixels either way.
struct UvBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  // With left = 100 and right = 300, x = 150 and w = 50 both give 0.25. A place outside the box
  // gives a value below 0 or above 1; nothing is clamped. uv_box keeps the divisors at 8 or more.
  json::Value of(double x, double y, double w, double h) const {
    const double bw = right - left, bh = bottom - top;
    json::Array a;
    a.emplace_back((x - left) / bw);
    a.emplace_back((y - top) / bh);
    a.emplace_back(w / bw);
    a.emplace_back(h / bh);
    return json::Value(std::move(a));
  }
  json::Value of(const PixelRect& r) const { return of(r.x, r.y, r.w, r.h); }
};

std::optional<UvBox> uv_box(const std::array<PhonePoint, 4>& c, bool usable) {
  if (!usable) return std::nullopt;
  UvBox b;
  // The corners run top left, top right, bottom right, bottom left. Each side is the mean of its
  // two corners, so a slightly slanted outline still gives an upright box.
  b.left = (c[0].x + c[3].x) / 2;
  b.top = (c[0].y + c[1].y) / 2;
  b.right = (c[1].x + c[2].x) / 2;
  b.bottom = (c[3].y + c[2].y) / 2;
  // The negated form also refuses NaN and corners in the wrong order, which a plain "less than 8"
  // test would let through in the case of NaN.
  if (!(b.right - b.left >= 8) || !(b.bottom - b.top >= 8)) return std::nullopt;
  return b;
}

// A picture cut as a data URI: the box (relative to the origin's corner; it may start before it) at `size` pixels
// high.
json::Value cut(const capture::CapturedFrame& picture, const PixelRect& origin, std::int64_t x, std::int64_t y,
                std::uint32_t w, std::uint32_t h, std::uint32_t size) {
  auto png = phone::cut_phone_image(picture.pixels, picture.w, picture.h, origin.x, origin.y, x, y, w, h, size);
  // A cut that fails becomes null; the callers either write the null or leave the picture out.
  if (!png) return json::Value();
  return json::Value("data:image/png;base64," + base::base64_encode(*png));
}

json::Value cut_whole(const capture::CapturedFrame& picture, const PixelRect& r, std::uint32_t size) {
  return cut(picture, r, 0, 0, r.w, r.h, size);
}

// The words of the text holding three letters or more.
std::size_t long_words(std::string_view text) {
  std::size_t n = 0;
  for (std::string_view w : text::split_whitespace(text)) {
    if (text::count_chars(w, text::is_alphabetic) >= 3) ++n;
  }
  return n;
}

// The text without its trailing blanks, "…" and ".".
std::string_view without_trailing_dots(std::string_view s) {
  // The loop goes on until neither kind matches, since the endings can be mixed: "Wait… ." loses
  // the dot, the blank and then the ellipsis, which takes several bytes and so cannot be tested
  // with back().
  while (true) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '.')) {
      s.remove_suffix(1);
    } else if (s.ends_with("…")) {
      s.remove_suffix(std::string_view("…").size());
    } else {
      return s;
    }
  }
}

// The text without its trailing blanks, "…" and "."; when something went, cut back to before its last blank.
std::string prefix_key(std::string_view text) {
  const std::string_view s = without_trailing_dots(text);
  // "See you at the us…" becomes "See you at the", as the last word may be cut short. "Hel…" has
  // no blank and stays "Hel", and a text without such an ending comes back whole.
  if (s.size() == text.size()) return std::string(s);
  const std::size_t blank = s.rfind(' ');
  return std::string(blank == std::string_view::npos ? s : s.substr(0, blank));
}

// What one piece's translation came to.
struct PieceText {
  std::optional<std::string> translation;
  bool unusable_in_map = false;  // the menu translations hold the exact text with an unusable translation
};

// The translation of a message piece. The caller holds the memory's and the menu translations' locks.
PieceText translate_piece(memory::TranslationMemory& memory, const capture::MenuTranslations& menu,
                          ContactMemo& contacts, const PhonePiece& piece) {
  // The memory key numbers the emoji after the text: "Hi" with two emoji is looked up as "Hi ⟦1⟧
  // ⟦2⟧". The icons list then holds "1" and "2"; without emoji it still holds "1".
  const std::size_t n = piece.emoji.size();
  std::string key = piece.text;
  if (n > 0) {
    key += ' ';
    for (std::size_t i = 1; i <= n; ++i) {
      if (i > 1) key += ' ';
      key += "\u27e6" + std::to_string(i) + "\u27e7";
    }
  }
  std::vector<std::string> icons;
  for (std::size_t i = 1; i <= std::max<std::size_t>(n, 1); ++i) icons.push_back(std::to_string(i));
  std::optional<std::pair<std::string, std::string>> found;  // translation, source
  if (auto hit = memory::lookup(memory, key, icons, {})) found.emplace(memory::line_text(hit->segments), hit->source);

  std::optional<memory::LineGuess> completion;
  // Completing a line is tried only for a piece with an avatar, and not when the memory already
  // has a reviewed hit, which therefore cannot be displaced below.
  if (piece.avatar && !(found && memory::engine_of(found->second) == memory::Engine::reviewed)) completion = memory::complete_line(memory, piece.text);
  std::optional<std::pair<std::string, std::string>> chosen;
  // The order is a reviewed completion, then the direct hit, then any other completion.
  if (completion && memory::engine_of(completion->source) == memory::Engine::reviewed) {
    chosen.emplace(completion->translation, completion->source);
  } else if (found) {
    chosen = found;
  } else if (completion) {
    chosen.emplace(completion->translation, completion->source);
  }

  PieceText out;
  if (piece.avatar && piece.name) {
    base::MutexLock lock(contacts.lock);
    auto it = contacts.names.find(*piece.name);
    // This needs chosen to be set, and storing may change the map, so the iterator above must not
    // be used after it; both callers leave check false for that reason.
    const auto remember = [&]() QV_REQUIRES(contacts.lock) {
      base::store_capped(contacts.names, kContactNames, *piece.name, std::pair{piece.text, chosen->first});
      out.translation = chosen->first;
    };
    bool check = !chosen;
    if (chosen && memory::engine_of(chosen->second) == memory::Engine::reviewed) {
      remember();
    } else if (chosen) {
      // A translation that is not reviewed replaces the remembered one only when the text has at
      // least two more long words. If the remembered text has 3, a text with 4 is compared with it
      // below, while one with 5 is stored at once.
      if (it != contacts.names.end() && long_words(piece.text) <= long_words(it->second.first) + 1) {
        check = true;
      } else {
        remember();
      }
    }
    if (check) {
      bool memo = false;
      if (it != contacts.names.end()) {
        const std::set<std::string> a = word_set(it->second.first), b = word_set(piece.text);
        std::size_t shared = 0;
        for (const std::string& w : a) shared += b.count(w);
        // The remembered translation is reused when the texts are similar or share two thirds of
        // the larger word set. With 4 and 5 words, 4 shared pass (12 against 10) and 3 do not (9
        // against 10).
        memo = ocr::similar_text(it->second.first, piece.text) || 3 * shared >= 2 * std::max(a.size(), b.size());
      }
      if (memo) {
        out.translation = it->second.second;
      } else if (chosen) {
        // A translation used here is not stored, so the remembered pair stays as it was for the
        // next reading.
        out.translation = chosen->first;
      }
    }
  } else if (chosen) {
    out.translation = chosen->first;
  }

  if (out.translation) {
    if (auto it = menu.texts.find(piece.text); it != menu.texts.end()) {
      out.unusable_in_map = !translation_usable(piece.text, it->second);
    }
  } else if (auto it = menu.texts.find(piece.text); it != menu.texts.end()) {
    out.translation = it->second;
  } else {
    // The scan runs only when there is no exact entry, and the first similar text in the map's
    // order wins.
    for (const auto& [en, tr] : menu.texts) {
      if (ocr::similar_text(en, piece.text)) {
        out.translation = tr;
        break;
      }
    }
  }
  // The test comes after the choice, whichever source it came from, so an unusable translation
  // makes room for the shortened text tried next.
  if (out.translation && !translation_usable(piece.text, *out.translation)) out.translation.reset();
  if (!out.translation) {
    const std::string prefix = prefix_key(piece.text);
    if (auto it = menu.texts.find(prefix); it != menu.texts.end() && translation_usable(prefix, it->second)) {
      // If the menu translations hold "See you at the", its translation stands in for "See you at
      // the us…". Its own final dots go first, so that it ends in exactly one ellipsis.
      out.translation = std::string(without_trailing_dots(it->second)) + "…";
    }
  }
  if (out.translation) append_marks(*out.translation, n);
  return out;
}

// One "__menu" job for a text not yet asked (nor like one asked).
void request(PassRun& run, const std::string& text) {
  if (text.empty()) return;
  std::set<std::string, std::less<>>& asked = run.state.requested;
  if (asked.contains(text)) return;
  // Similar texts count as asked because one line may be read slightly differently from frame to
  // frame. The text is recorded before the job is sent, so a later call with it sends nothing.
  for (const std::string& a : asked) {
    if (ocr::similar_text(a, text)) return;
  }
  asked.insert(text);
  send_menu_job(run, text);
}

// The phone's body, else a scanned rectangle whose text boxes hold a first piece; none without a phone.
std::optional<PixelRect> locate_phone(PhoneReaders& readers, const ocr::OcrEngines* recogniser, const Pixels& px) {
  std::optional<PixelRect> found = readers.find_phone_body(px);
  if (!found) {
    // The scan is the fallback and its rectangle alone proves nothing, so it is accepted only when
    // the text boxes also give a first piece.
    const std::optional<PixelRect> scan = readers.scan_phone(px, 175, false, false, 30);
    if (scan && readers.first_piece(readers.phone_text_boxes(recogniser, px))) found = scan;
  }
  return found;
}

// The phone kept steady; the pieces cache emptied when the phone moved by more than a fifth of its size.
PixelRect steady_phone(EngineContext& context, PhoneReaders& readers, const PixelRect& found, Instant now) {
  std::optional<ocr::PixelRect> before;
  {
    // The old place is copied out and the lock released before steady_rect, which works on the
    // same phone_rect and replaces what is needed for the comparison below.
    base::MutexLock lock(context.phone_rect.lock);
    before = context.phone_rect.rect;
  }
  const PixelRect phone = steady_rect(context.phone_rect, found, now);
  // The cached pieces belong to the phone's old place. For a phone 300 pixels wide, a sideways
  // move of 60 keeps them and one of 61 drops them; either direction is enough.
  if (before && (gap(phone.x, before->x) > phone.w / 5 || gap(phone.y, before->y) > phone.h / 5)) {
    readers.forget_pieces();
  }
  return phone;
}

// The title gate: a contact list ends it; a conversation shows for kTitleKeep after its title was last seen.
bool passes_title_gate(EngineContext& context, const std::vector<PhonePiece>& first, Instant now) {
  base::MutexLock lock(context.phone_title.lock);
  if (std::any_of(first.begin(), first.end(), [](const PhonePiece& p) { return p.avatar && !p.title; })) {
    // Forgetting the title matters: otherwise the next reading without a title could pass on the
    // time left from the conversation before the list.
    context.phone_title.seen.reset();
    return false;
  }
  if (std::any_of(first.begin(), first.end(), [](const PhonePiece& p) { return p.title; })) {
    // Only a title seen in this reading renews the time. Readings without one pass until
    // kTitleKeep is reached, and at exactly that age they are refused.
    context.phone_title.seen = now;
  } else if (!context.phone_title.seen || now - *context.phone_title.seen >= kTitleKeep) {
    return false;
  }
  return true;
}

// The accepted phone's corners: this reading's when both sets were found (and stored), else the stored ones through
// a loss shorter than kCornerHold, else this reading's as found.
void hold_corners(EngineContext& context, const PhoneReading& reading, AcceptedPhone& accepted, Instant now) {
  base::MutexLock lock(context.phone_quad.lock);
  std::optional<PhoneCorners>& stored = context.phone_quad.corners;
  if (reading.frame_corners_ok && reading.picture_corners_ok) {
    stored = PhoneCorners{reading.frame_corners, reading.picture_corners, now};
    accepted.corners = *stored;
    // Both flags may be true because only a reading with both corner sets is ever stored; the
    // branch for held corners relies on the same rule.
    accepted.frame_found = accepted.picture_usable = true;
  } else if (stored && now - stored->stored < kCornerHold) {
    // The stored time is not renewed here, so the hold is counted from the last complete reading
    // and cannot extend itself.
    accepted.corners = *stored;
    accepted.frame_found = accepted.picture_usable = true;
  } else {
    accepted.corners = PhoneCorners{reading.frame_corners, reading.picture_corners, now};
    accepted.frame_found = reading.frame_corners_ok;
    accepted.picture_usable = reading.picture_corners_ok;
  }
}

}  // namespace

bool read_phone_pieces_step(PassRun& run) {
  EngineContext& context = *run.engine.setup.context;
  PhoneReaders& readers = *context.seams.phone;
  const capture::CapturedFrame& frame = run.frame;
  const Pixels px{frame.pixels, frame.w, frame.h};
  const Instant now = context.clocks.steady();
  // Emptied before any early return, so that a reading that fails leaves nothing for
  // phone_pieces_view to show from an earlier one.
  context.accepted_phone.reset();

  const std::optional<PixelRect> found = locate_phone(readers, run.recogniser, px);
  if (!found) return false;
  const PixelRect phone = steady_phone(context, readers, *found, now);
  std::optional<PhoneReading> reading = readers.find_phone_quad(run.recogniser, px, phone);
  if (!reading || reading->first_pieces.empty()) return false;
  if (!passes_title_gate(context, reading->first_pieces, now)) return false;

  run.engine.setup.shared->phone_seen_at.set(now);
  AcceptedPhone accepted;
  accepted.phone = phone;
  hold_corners(context, *reading, accepted, now);
  // The pieces, steadied by the cache; the slant of the first pieces.
  accepted.slant = readers.phone_is_upright(reading->first_pieces).value_or(0.0);
  // first_pieces is still read here, so the reading can be moved into accepted only after this
  // call.
  accepted.pieces = readers.read_phone_pieces(reading->first_pieces, phone, now);
  accepted.reading = std::move(*reading);
  context.accepted_phone = std::move(accepted);
  return true;
}

namespace {

// What the view reads from: the accepted phone, the frame and the picture read (the deskewed one when there is one),
// their sizes and the picture's frame of reference.
struct PhoneViewInputs {
  // These are references, so the struct must not outlive the accepted phone or the frame it was
  // made from.
  const AcceptedPhone& accepted;
  const capture::CapturedFrame& frame;
  const capture::CapturedFrame& picture;
  double W, H;
  std::optional<UvBox> uv;
};

PhoneViewInputs inputs_of(const AcceptedPhone& accepted, const capture::CapturedFrame& frame) {
  // W and H are the frame's size even when the picture is the deskewed one; places in the picture
  // go through uv instead.
  return PhoneViewInputs{accepted, frame, accepted.reading.deskewed ? *accepted.reading.deskewed : frame,
                         static_cast<double>(frame.w), static_cast<double>(frame.h),
                         uv_box(accepted.corners.picture, accepted.picture_usable)};
}

// The translation of a button of the phone's screen, from the page, the memory or the menu translations; none (after
// asking a menu job once) while no translation is known. The caller holds the memory's and the menu translations'
// locks.
std::optional<std::string> button_text(PassRun& run, const PhoneTextBox& box, memory::TranslationMemory& memory,
                                       const capture::MenuTranslations& menu) {
  EngineContext& context = *run.engine.setup.context;
  const std::string text = single_spaced(box.text);
  std::optional<std::string> translation = context.seams.screens->layout_from_page(text);
  if (!translation) {
    if (auto hit = memory::lookup(memory, text, {}, {})) translation = memory::line_text(hit->segments);
  }
  if (!translation) {
    if (auto it = menu.texts.find(text); it != menu.texts.end()) translation = it->second;
  }
  // insert tells whether the text is new, so a job goes out once. The set is shared with request,
  // but only an exact match counts here.
  if (!translation && run.state.requested.insert(text).second) send_menu_job(run, text);
  return translation;
}

// A button with its translation and the picture beside it.
json::Value button_json(const PhoneViewInputs& in, const PhoneButton& b) {
  std::string_view ar = b.translation;
  while (!ar.empty() && (ar.back() == '.' || ar.back() == '!')) ar.remove_suffix(1);
  json::Object button;
  button.emplace("rect", fractions(b.box.rect, in.W, in.H));
  button.emplace("en", json::Value(b.box.text));
  button.emplace("ar", json::Value(std::string(text::trim(ar))));
  // The icon is cut from the frame and not from the picture, because the button's boxes were found
  // in the frame.
  button.emplace("icon", b.icon ? cut_whole(in.frame, *b.icon, 40) : json::Value());
  button.emplace("icon_rect", b.icon ? fractions(*b.icon, in.W, in.H) : json::Value());
  return json::Value(std::move(button));
}

// The translation of a message piece (asked for while unknown); none for a blank piece without translation or avatar,
// which the view leaves out. The caller holds the memory's and the menu translations' locks.
std::optional<TranslatedPiece> piece_text(PassRun& run, const PhonePiece& piece, memory::TranslationMemory& memory,
                                          const capture::MenuTranslations& menu) {
  if (piece.title) return TranslatedPiece{piece, std::nullopt};
  std::optional<std::string> translation;
  bool unusable_in_map = false;
  if (piece.avatar && piece.text.empty()) {
    // An empty string means that there is nothing to translate, so no job is sent; an empty
    // optional would have asked for one.
    translation = std::string();
  } else {
    PieceText t = translate_piece(memory, menu, run.engine.setup.context->contacts, piece);
    translation = std::move(t.translation);
    unusable_in_map = t.unusable_in_map;
  }
  if (!translation && !piece.avatar && text::trim(piece.text).empty()) return std::nullopt;
  // When the menu translations already hold an unusable answer for the full text, the shortened
  // one is asked for. It is the same key that translate_piece looks up as its last resort.
  if (!translation) request(run, unusable_in_map ? prefix_key(piece.text) : piece.text);
  return TranslatedPiece{piece, std::move(translation)};
}

// A message piece: its place, colours and avatar, then a title's name, or the translation (the piece's own text,
// pending, while unknown) with the sender, badge, preview and emoji.
json::Value piece_json(const PhoneViewInputs& in, std::string_view lang, const TranslatedPiece& t) {
  const capture::CapturedFrame& picture = in.picture;
  const PhonePiece& piece = t.piece;
  const PixelRect& r = piece.rect;
  json::Value piece_uv = in.uv ? in.uv->of(r) : json::Value();
  json::Value box_uv = (in.uv && piece.box) ? in.uv->of(*piece.box) : json::Value();
  const json::Value avatar =
      piece.avatar ? cut(picture, r, piece.avatar->x, piece.avatar->y, piece.avatar->side, piece.avatar->side, 56)
                   : json::Value();
  json::Object o;
  o.emplace("rect", fractions(r, in.W, in.H));
  o.emplace("uv", std::move(piece_uv));
  o.emplace("box_uv", std::move(box_uv));
  o.emplace("fg", colour(piece.fg));
  o.emplace("bg", colour(piece.bg));
  o.emplace("avatar", avatar);
  if (piece.title) {
    o.emplace("title", json::Value(true));
    o.emplace("ar", json::Value(speaker::name_in_lang(lang, piece.text)));
    return json::Value(std::move(o));
  }
  const std::optional<std::string>& translation = t.translation;
  o.emplace("name", piece.name ? json::Value(speaker::name_in_lang(lang, *piece.name)) : json::Value());
  o.emplace("edge", piece.edge ? colour(*piece.edge) : json::Value());
  o.emplace("badge", piece.badge ? cut(picture, r, piece.badge->x, piece.badge->y, piece.badge->w, piece.badge->h, 28)
                                 : json::Value());
  // A piece with an avatar shows an empty text while its translation is unknown and ends here,
  // without the "pending" key; other pieces show their own text as pending.
  if (!translation && piece.avatar) {
    o.emplace("ar", json::Value(std::string()));
    return json::Value(std::move(o));
  }
  o.emplace("pending", json::Value(!translation));
  o.emplace("ar", json::Value(translation ? *translation : piece.text));
  o.emplace("label", json::Value(piece.label));
  o.emplace("end", json::Value(piece.end));
  o.emplace("boxed", json::Value(piece.boxed));
  o.emplace("preview", piece.preview
                           ? cut(picture, r, piece.preview->x, piece.preview->y, piece.preview->w, piece.preview->h, 28)
                           : json::Value());
  json::Array emoji;
  for (const PixelRect& e : piece.emoji) {
    json::Value uri = cut_whole(picture, e, 40);
    // An emoji whose cut fails is left out, so the array holds no nulls.
    if (!uri.is_null()) emoji.push_back(std::move(uri));
  }
  o.emplace("emoji", json::Value(std::move(emoji)));
  return json::Value(std::move(o));
}

}  // namespace

json::Value write_phone_view(const AcceptedPhone& accepted, const capture::CapturedFrame& frame, std::string_view lang,
                             const Rgb& screen_bg, const std::vector<TranslatedPiece>& pieces,
                             const std::vector<PhoneButton>& buttons) {
  const PhoneViewInputs in = inputs_of(accepted, frame);
  const PixelRect& phone = accepted.phone;
  const PhoneReading& reading = accepted.reading;
  const double W = in.W, H = in.H;
  json::Array piece_values;
  for (const TranslatedPiece& p : pieces) piece_values.push_back(piece_json(in, lang, p));
  json::Array button_values;
  for (const PhoneButton& b : buttons) button_values.push_back(button_json(in, b));
  json::Object view;
  view.emplace("screen", fractions(phone, W, H));
  view.emplace("screen_bg", colour(screen_bg));
  view.emplace("pieces", json::Value(std::move(piece_values)));
  view.emplace("list", json::Value(std::any_of(accepted.pieces.begin(), accepted.pieces.end(),
                                               [](const PhonePiece& p) { return p.avatar && !p.title; })));
  view.emplace("buttons", json::Value(std::move(button_values)));
  view.emplace("turn", json::Value(reading.turn_degrees));
  view.emplace("slant", json::Value(accepted.slant));
  view.emplace("screen_own", reading.lit ? fractions(*reading.lit, W, H) : json::Value());
  // The quad is a flat array of eight numbers, x before y for each corner in turn, as fractions of
  // the frame. Without corners it is null.
  if (accepted.frame_found) {
    json::Array quad;
    for (const PhonePoint& p : accepted.corners.frame) {
      quad.emplace_back(p.x / W);
      quad.emplace_back(p.y / H);
    }
    view.emplace("quad", json::Value(std::move(quad)));
  } else {
    view.emplace("quad", json::Value());
  }
  json::Array photos;
  json::Array stickers;
  // Photos and stickers have no place without the corner box, so both arrays then stay empty but
  // are still written.
  if (in.uv) {
    for (const PixelRect& p : reading.photos) photos.push_back(in.uv->of(p));
    for (const PixelRect& s : reading.stickers) {
      json::Value png = cut_whole(in.picture, s, 48);
      if (png.is_null()) continue;
      json::Object o;
      o.emplace("uv", in.uv->of(s));
      o.emplace("png", std::move(png));
      stickers.emplace_back(std::move(o));
    }
  }
  view.emplace("photos", json::Value(std::move(photos)));
  view.emplace("stickers", json::Value(std::move(stickers)));
  return json::Value(std::move(view));
}

void phone_pieces_view(PassRun& run) {
  EngineContext& context = *run.engine.setup.context;
  if (!context.accepted_phone) return;
  // Taking the phone out of the context means that each accepted reading is shown at most once; a
  // second call without a new reading returns above.
  const AcceptedPhone accepted = std::move(*std::exchange(context.accepted_phone, std::nullopt));
  PhoneReaders& readers = *context.seams.phone;
  const capture::CapturedFrame& frame = run.frame;
  if (frame.w == 0 || frame.h == 0) return;
  const Pixels frame_px{frame.pixels, frame.w, frame.h};

  // The text boxes are read before the locks are taken, so this recognition does not keep the
  // memory from other threads.
  const std::vector<PhoneTextBox> boxes = readers.phone_text_boxes(run.recogniser, frame_px);
  std::vector<PhoneButton> buttons;
  std::vector<TranslatedPiece> pieces;
  {
    // The memory is locked first and the menu translations inside it. Code that takes both in the
    // opposite order while this runs could deadlock.
    auto memory = run.engine.setup.memory->lock();
    run.engine.setup.shared->menu_translations.update([&](capture::MenuTranslations& menu) {
      for (const PhoneTextBox& box : boxes) {
        if (auto t = button_text(run, box, *memory, menu)) {
          buttons.push_back(PhoneButton{box, std::move(*t), readers.scan_beside_phone(frame_px, box)});
        }
      }
      for (const PhonePiece& piece : accepted.pieces) {
        if (auto t = piece_text(run, piece, *memory, menu)) pieces.push_back(std::move(*t));
      }
    });
  }

  const capture::CapturedFrame& picture = accepted.reading.deskewed ? *accepted.reading.deskewed : frame;
  const PixelRect& phone = accepted.phone;
  const Rgb screen_bg =
      readers.phone_in_frame(Pixels{picture.pixels, picture.w, picture.h}, phone, phone.y, phone.y + phone.h);
  capture::EngineShared& shared = *run.engine.setup.shared;
  json::Value value = write_phone_view(accepted, frame, run.settings.target_lang, screen_bg, pieces, buttons);
  // Comparing, storing and emitting happen inside one update, so the events follow the order of
  // the stored values. An equal view is not sent again, and value is copied into last before it is
  // moved into the event.
  shared.phone.update([&](std::optional<json::Value>& last) {
    if (last && *last == value) return;
    last = value;
    shared.phone_shown.store(true);
    run.engine.setup.sink->emit("phone", std::move(value));
  });
}

void end_phone_step(PassRun& run) {
  EngineContext& context = *run.engine.setup.context;
  capture::EngineShared& shared = *run.engine.setup.shared;
  context.seams.phone->reset_phone_pass();
  shared.phone_seen_at.set(std::nullopt);
  shared.phone.update([&](std::optional<json::Value>& last) {
    // The readers and the seen time are reset on every call, but the null event goes out only when
    // a view was stored, so repeated calls send it once.
    if (!last) return;
    last.reset();
    {
      // The chat lock is taken inside the phone update; code that needs both must keep this order.
      base::MutexLock lock(context.chat.lock);
      context.chat.record.reset();
    }
    shared.phone_shown.store(false);
    run.engine.setup.sink->emit("phone", json::Value());
  });
}

}  // namespace engine
