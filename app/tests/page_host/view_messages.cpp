// The phone views and the map window's answers among the native messages: the phone pass's readings translated by
// its own phone-chat work, the engine's phone view writer fed small accepted readings, and the map scheme answering
// its download routes.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/channel.h"
#include "engine/chat_step.h"
#include "engine/chat_view.h"
#include "engine/context.h"
#include "engine/phone_chat.h"
#include "engine/phone_pieces.h"
#include "engine/phone_step.h"
#include "json/reader.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "messages.h"
#include "tesmir_map/tesmir_map.h"
#include "translate/phrasebook.h"

namespace page_host {

namespace {

using engine::PhonePiece;
using engine::PixelRect;

// The pictures are 1000 pixels a side, so that a place of whole pixels is a fraction of three decimals.
constexpr std::uint32_t kSide = 1000;

// A grey picture with a coloured block at each of the boxes (avatars, badges, stickers, icons: whatever is cut out).
capture::CapturedFrame picture_with(const std::vector<PixelRect>& blocks) {
  capture::CapturedFrame f;
  f.w = f.h = kSide;
  f.pixels.assign(std::size_t{kSide} * kSide * 4, 200);
  std::uint8_t shade = 40;
  for (const PixelRect& b : blocks) {
    for (std::uint32_t y = b.y; y < b.y + b.h && y < kSide; ++y) {
      for (std::uint32_t x = b.x; x < b.x + b.w && x < kSide; ++x) {
        std::uint8_t* p = &f.pixels[(std::size_t{y} * kSide + x) * 4];
        p[0] = shade, p[1] = static_cast<std::uint8_t>(255 - shade), p[2] = 90, p[3] = 255;
      }
    }
    shade = static_cast<std::uint8_t>(shade + 50);
  }
  return f;
}

PhonePiece piece(std::string text, PixelRect rect, engine::Rgb bg = {224, 224, 224}) {
  PhonePiece p;
  p.text = std::move(text);
  p.rect = rect;
  p.bg = bg;
  p.fg = {30, 30, 36};
  return p;
}

PhonePiece title(std::string name) {
  PhonePiece p = piece(std::move(name), {100, 20, 500, 50}, {236, 236, 238});
  p.title = true;
  return p;
}

// A phone held straight with its screen at (0.6, 0.25), 0.15 x 0.5 of the frame, read from a straightened picture
// of the screen alone (its corners the picture's).
engine::AcceptedPhone held_phone(std::vector<PhonePiece> pieces, std::vector<PixelRect> stickers,
                                 const std::vector<PixelRect>& blocks) {
  engine::AcceptedPhone a;
  a.phone = {600, 250, 150, 500};
  a.reading.frame_corners = {{{600, 250}, {750, 250}, {750, 750}, {600, 750}}};
  a.reading.picture_corners = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}};
  a.reading.frame_corners_ok = a.reading.picture_corners_ok = true;
  a.reading.stickers = std::move(stickers);
  a.reading.deskewed = picture_with(blocks);
  a.corners = {a.reading.frame_corners, a.reading.picture_corners, {}};
  a.frame_found = a.picture_usable = true;
  a.pieces = std::move(pieces);
  return a;
}

// The view of an accepted phone with the given translations, one a piece (none: asked for), and buttons.
json::Value view_of(const engine::AcceptedPhone& a, const std::vector<std::optional<std::string>>& translations,
                    const std::vector<engine::PhoneButton>& buttons = {}) {
  std::vector<engine::TranslatedPiece> pieces;
  for (std::size_t i = 0; i < a.pieces.size(); ++i) pieces.push_back({a.pieces[i], translations.at(i)});
  const capture::CapturedFrame frame = picture_with({});
  return engine::write_phone_view(a, frame, "ar", {242, 243, 246}, pieces, buttons);
}

// A conversation with a place card and a sticker left of it, read again without the sticker; and one with a lone
// sticker and one on the message's line, read again without them.
void add_chats(json::Object& out) {
  const PixelRect icon{40, 360, 50, 30};
  PhonePiece message = piece("Come here", {60, 300, 500, 40});
  message.box = PixelRect{40, 290, 600, 60};
  const std::vector<PhonePiece> card = {title("Trevor"), message, piece("Sandy Shores", {100, 360, 300, 30})};
  const std::vector<std::optional<std::string>> card_text = {std::nullopt, "تعال إلى هنا", "Sandy Shores"};
  out.emplace("phone:card_icon:0", view_of(held_phone(card, {icon}, {icon}), card_text));
  out.emplace("phone:card_icon:1", view_of(held_phone(card, {}, {}), card_text));

  const std::vector<PixelRect> stickers = {{100, 600, 120, 70}, {700, 200, 100, 50}};
  PhonePiece look = piece("Look", {60, 200, 500, 40});
  look.box = PixelRect{40, 190, 600, 60};
  const std::vector<PhonePiece> lone = {title("Michael"), look};
  out.emplace("phone:lone_sticker:0", view_of(held_phone(lone, stickers, stickers), {std::nullopt, "انظر"}));
  out.emplace("phone:lone_sticker:1", view_of(held_phone(lone, {}, {}), {std::nullopt, "انظر"}));
}

// A chat list read without corners (drawn beside the phone): a section label and three rows with avatars, a picture
// preview and a badge, the last row's text not translated yet.
void add_list(json::Object& out) {
  engine::AcceptedPhone a;
  a.phone = {200, 250, 100, 500};
  PhonePiece today = piece("Today", {205, 280, 30, 15}, {244, 244, 247});
  today.label = true;
  PhonePiece lamar = piece("Arrived", {220, 300, 60, 20}, {244, 244, 247});
  lamar.name = "Lamar";
  lamar.avatar = engine::PhoneSquare{-18, 0, 16};
  PhonePiece franklin = piece("", {220, 360, 60, 20}, {244, 244, 247});
  franklin.name = "Franklin";
  franklin.avatar = engine::PhoneSquare{-18, 0, 16};
  franklin.preview = engine::PieceBox{0, 10, 30, 10};
  PhonePiece tanisha = piece("On my way", {220, 420, 60, 20}, {244, 244, 247});
  tanisha.name = "Tanisha";
  tanisha.avatar = engine::PhoneSquare{-18, 0, 16};
  tanisha.badge = engine::PieceBox{62, 4, 12, 12};
  a.pieces = {today, lamar, franklin, tanisha};
  a.reading.deskewed = picture_with({{202, 300, 16, 16}, {202, 360, 16, 16}, {220, 370, 30, 10},
                                     {202, 420, 16, 16}, {282, 424, 12, 12}});
  out.emplace("phone:list_flat:0", view_of(a, {"اليوم", "وصلت", "", std::nullopt}));
}

// Every field the view writes, each with a value: a turned phone with its lit screen, a sender's message with its
// edge, badge, preview and emoji, a label, a boxed piece, one of the player's own at the end, one still asked for, a
// named line without avatar, a row whose text is not known yet, photos, a sticker and a button with its icon.
void add_whole(json::Object& out) {
  PhonePiece sender = piece("Where are you", {60, 300, 500, 40});
  sender.box = PixelRect{40, 290, 600, 60};
  sender.name = "Lamar";
  sender.avatar = engine::PhoneSquare{-30, 0, 24};
  sender.edge = engine::Rgb{90, 200, 90};
  sender.badge = engine::PieceBox{505, 5, 20, 20};
  sender.preview = engine::PieceBox{0, 42, 100, 40};
  sender.emoji = {{570, 300, 20, 20}};
  PhonePiece label = piece("New message", {300, 250, 400, 30});
  label.label = true;
  PhonePiece boxed = piece("Grove Street", {100, 420, 300, 30});
  boxed.boxed = true;
  PhonePiece mine = piece("On my way", {400, 500, 500, 40}, {60, 140, 250});
  mine.end = true;
  PhonePiece asked = piece("See you there", {60, 600, 500, 40});
  PhonePiece group = piece("Coming", {60, 650, 300, 40});  // a group chat's line: its sender named, no avatar
  group.box = PixelRect{40, 640, 340, 60};
  group.name = "Franklin";
  PhonePiece row = piece("Meet me", {60, 700, 500, 40});
  row.name = "Franklin";
  row.avatar = engine::PhoneSquare{-30, 0, 24};
  const std::vector<PixelRect> blocks = {{30, 300, 24, 24},  {565, 305, 20, 20}, {60, 342, 100, 40},
                                         {570, 300, 20, 20}, {30, 700, 24, 24},  {700, 800, 120, 70}};
  engine::AcceptedPhone a = held_phone({title("Lamar Davis"), sender, label, boxed, mine, asked, group, row},
                                       {{700, 800, 120, 70}}, blocks);
  a.reading.photos = {{80, 260, 500, 200}};
  a.reading.turn_degrees = 4.5;
  a.reading.lit = PixelRect{610, 270, 130, 460};
  a.slant = 1.5;
  const std::vector<engine::PhoneButton> buttons = {
      engine::PhoneButton{{{620, 900, 100, 30}, "Reply"}, "رد.", PixelRect{580, 900, 30, 30}}};
  out.emplace("phone", view_of(a, {std::nullopt, "أين أنت", "رسالة جديدة", "Grove Street", "في الطريق", std::nullopt,
                                   "قادم", std::nullopt},
                               buttons));
}

// The chat panel's message beside the game's own phone: its sender, avatar, badge and an emoji in its words, its
// translation known from an earlier menu answer.
void add_chat(json::Object& out) {
  memory::TranslationMemory memory;
  capture::MenuTranslations menu;
  menu.texts["Come here"] = "تعال";
  std::set<std::string, std::less<>> queued;
  std::uint64_t jobs = 0;
  auto [sender, receiver] = engine::make_channel<engine::TranslateJob>();
  engine::MenuContext ctx{memory, menu, queued, jobs, sender, {}};
  engine::ChatReading reading;
  reading.text = "Come here";
  reading.name = "Lamar";
  reading.rect = {700, 800, 250, 80};
  reading.emoji = {{900, 810, 20, 20}};
  reading.avatar = PixelRect{710, 810, 40, 40};
  reading.badge = PixelRect{930, 785, 16, 16};
  reading.bg = {210, 212, 218};
  reading.fg = {30, 30, 36};
  reading.name_fg = {90, 160, 230};
  const capture::CapturedFrame frame = picture_with({{900, 810, 20, 20}, {710, 810, 40, 40}, {930, 785, 16, 16}});
  if (auto view = engine::build_chat_view(ctx, "ar", frame, std::move(reading))) {
    out.emplace("phone:chat", engine::chat_phone_value(std::move(*view)));
  }
}


// The phone pass's readings, translated by the phone-chat work from the translation memory alone (no translator:
// what the memory lacks fails) and placed as the pass places them, in the pass's own "phone" view.
class PhoneReadings {
 public:
  explicit PhoneReadings(const std::filesystem::path& folder)
      : clocks_(fixed_clocks()),
        context_(clocks_),
        memory_((std::filesystem::create_directories(folder), folder), "ar", clocks_) {
    context_.phrasebook = &phrasebook_;
    settings_.engine = "deepl";
    settings_.target_lang = "ar";
  }
  void hold(const std::string& en, const std::string& ar) {
    auto m = memory_.lock();
    memory::add_entry(*m, memory::normalize_key(en), memory::Entry{"", ar, "deepl", std::nullopt, {}});
  }
  // The view of the pieces read off a phone whose chat is drawn at `screen`, or none when the reading fails.
  std::optional<json::Value> view(std::vector<engine::PhoneChatPiece> pieces, const std::array<double, 4>& screen,
                                  std::optional<std::pair<double, std::array<double, 4>>> place = std::nullopt) {
    const engine::PhoneChatWork work{context_, settings_, memory_, {}};
    auto reading = engine::translate_phone_chat(work, "", std::move(pieces));
    if (!reading) return std::nullopt;
    if (place) engine::place_phone_reading(*reading, place->first, place->second);
    return engine::phone_read_view(screen, "#f2f3f6", std::move(*reading));
  }

 private:
  static engine::Clocks fixed_clocks() {
    engine::Clocks c;
    c.steady = [] { return engine::Instant(std::chrono::hours(1)); };
    return c;
  }
  engine::Clocks clocks_;
  phrasebook::Phrasebook phrasebook_;
  engine::EngineContext context_;
  memory::MemoryContext memory_;
  config::Config settings_;
};

engine::PhoneChatPiece read_piece(std::string kind, std::string text, std::string from = "", std::string color = "") {
  engine::PhoneChatPiece p;
  p.kind = std::move(kind);
  p.text = std::move(text);
  p.from = std::move(from);
  p.color = std::move(color);
  p.x = 0.65;
  p.y = 0.5;
  return p;
}

// Every kind the page draws in one reading of a tilted phone with its box (an untranslated card among them), a
// reading of nothing but the list's labels, a long conversation, and messages with emoji pictures, one of them
// nothing but emojis (the reader leaves the emojis out of the words).
void add_readings(json::Object& out, const std::filesystem::path& folder) {
  PhoneReadings r(folder / "phone-read");
  r.hold("Where are you?", "أين أنت؟");
  r.hold("Grove Street", "شارع غروف");
  r.hold("On my way", "قادم");
  r.hold("On my way 🚗", "قادم");
  r.hold("OK", "حسنا");
  r.hold("OK 👍", "حسنا");
  r.hold("Yes", "نعم");
  r.hold("Messages are encrypted", "الرسائل مشفرة");
  r.hold("New message", "رسالة جديدة");
  const std::string long_en = "A very long message that runs over several lines on the phone";
  r.hold(long_en, "رسالة طويلة جدا تمتد على عدة أسطر في الهاتف رسالة طويلة جدا تمتد على عدة أسطر في الهاتف");
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  engine::PhoneChatPiece choice = read_piece("choice", "OK 👍");
  choice.emojis = {{png, "👍"}};
  engine::PhoneChatPiece me = read_piece("me", "On my way 🚗", "Lucia", "#cc2222");
  const std::array<double, 4> right{0.6, 0.3, 0.2, 0.5};
  std::vector<engine::PhoneChatPiece> kinds = {
      read_piece("note", "Messages are encrypted"), read_piece("msg", "Where are you?", "Lamar", "#12ab34"),
      read_piece("card", "Grove Street"),           read_piece("card", "Untranslated card"),
      read_piece("photo_in", ""),                   read_piece("note", "New message"),
      read_piece("link", "@lifeinvader"),           me,
      read_piece("photo_me", ""),                   read_piece("contact", "Franklin"),
      choice};
  if (auto v = r.view(std::move(kinds), right, std::pair{4.04, right})) {
    out.emplace("phone:read", std::move(*v));
  }
  if (auto v = r.view({read_piece("label", "Today 10:42"), read_piece("label", "Messages")}, right)) {
    out.emplace("phone:read:empty", std::move(*v));
  }
  std::vector<engine::PhoneChatPiece> many;
  for (int i = 0; i < 20; ++i) many.push_back(read_piece(i % 2 ? "me" : "msg", long_en));
  if (auto v = r.view(std::move(many), right, std::pair{0.0, right})) out.emplace("phone:read:long", std::move(*v));
  engine::PhoneChatPiece yes = read_piece("msg", "Yes");
  yes.emojis = {{png, "👍"}, {"https://example.com/x.png", "🔥"}};
  engine::PhoneChatPiece laugh = read_piece("msg", "");
  laugh.emojis = {{png, "😂"}};
  if (auto v = r.view({yes, laugh}, {0.1, 0.3, 0.2, 0.5})) out.emplace("phone:read:emojis", std::move(*v));
}

}  // namespace

void add_phone_views(json::Object& out, const std::filesystem::path& folder) {
  add_readings(out, folder);
  add_whole(out);
  add_chat(out);
  add_chats(out);
  add_list(out);
}

void add_map_answers(json::Object& out, const std::filesystem::path& folder) {
  const std::filesystem::path data = folder / "map";
  std::error_code ec;
  std::filesystem::create_directories(data / "map-cache", ec);
  tesmir_map::Options options;
  options.service_base = [] { return std::string("http://127.0.0.1:9"); };
  options.version = "0.3.0";
  const auto answer = [&](tesmir_map::MapServer& maps, std::string_view path) {
    const tesmir_map::Answer a = tesmir_map::serve_scheme(maps, data, "key", path);
    auto v = json::parse(a.body);
    return v ? std::move(*v) : json::Value(a.body);
  };
  {
    tesmir_map::MapServer maps(options);
    // A map never downloaded, one with a part of its tiles, and a whole one.
    out.emplace("tsmap:dl/state:none", answer(maps, "dl/state?g=gta6"));
    tesmir_map::write_download_record(data, "gta5", 30, 120);
    out.emplace("tsmap:dl/state", answer(maps, "dl/state?g=gta5"));
    tesmir_map::write_download_record(data, "rdr2", 120, 120);
    out.emplace("tsmap:dl/state:done", answer(maps, "dl/state?g=rdr2"));
    out.emplace("tsmap:dl/start", answer(maps, "dl/start?g=gta6&n=0&mb=1&z=%5B%5D"));  // a job of no tiles
    out.emplace("tsmap:dl/stop", answer(maps, "dl/stop"));
  }
  tesmir_map::MapServer maps(options);
  {
    base::MutexLock lock(maps.download_m);
    maps.download = tesmir_map::MapDownload{"gta5", "", 120, true};
  }
  maps.got = 30;
  out.emplace("tsmap:dl/state:running", answer(maps, "dl/state?g=gta5"));
  out.emplace("tsmap:dl/start:busy", answer(maps, "dl/start?g=gta6&n=0&mb=1&z=%5B%5D"));
  {
    base::MutexLock lock(maps.download_m);
    maps.download = tesmir_map::MapDownload{"gta5", std::string(tesmir_map::kCutOffText), 120, false};
  }
  out.emplace("tsmap:dl/state:cut-off", answer(maps, "dl/state?g=gta5"));
  out.emplace("tsmap:dl/drop", answer(maps, "dl/drop?g=rdr2"));
}

}  // namespace page_host
