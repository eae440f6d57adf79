/*
 * Turns the pieces of one phone conversation into a JSON reading that holds each kept piece's
 * English beside its text for the target language. translate_phone_chat first drops unknown kinds,
 * then gets one outcome per piece, from worker threads or in order under the local translator's
 * lock, and last lays fixed texts, names and lost emoji over the result. Both paths meet in
 * translate_piece_text, which splits a text at its emoji, and translate_phone_text, which tries
 * the memory before the box translator. Outcomes match pieces by index alone, so the list must not
 * change once translation starts.
 */
#include "engine/phone_chat.h"

#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "engine/box_translator.h"
#include "engine/one_line.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "memory/langs.h"
#include "memory/partial.h"
#include "speaker/match.h"
#include "speaker/written.h"
#include "text/text.h"

namespace engine {

namespace {

// U+FE0F counts as an emoji here so that a symbol followed by it, such as U+2764 U+FE0F, stays one
// run; otherwise the invisible selector would open the next text run.
bool is_emoji(char32_t c) { return (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F; }
// The emoji that a translation must keep (the variation selector is not one of them).
bool is_kept_emoji(char32_t c) { return (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

bool has_letter(std::string_view s) { return text::any_char(s, text::is_alphabetic); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text without its trailing characters that satisfy the test.
template <class Pred>
std::string_view drop_trailing(std::string_view s, Pred pred) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t prev = end;
    if (!pred(text::prev_char(s, prev))) break;
    end = prev;
  }
  return s.substr(0, end);
}

bool is_dot_or_ellipsis(char32_t c) { return c == U'.' || c == U'…'; }
bool is_stop(char32_t c) { return c == U'.' || c == U'۔' || c == U'。'; }

// Step B: a map pin's state said as a sentence; any other text as it is.
std::string sent_text(std::string_view text) {
  // "Map Pin Expired" becomes "The map pin has expired." and "Map Pin Unavailable" becomes "The
  // map pin is unavailable."; with only blanks after the prefix the text goes on unchanged.
  constexpr std::string_view pin = "Map Pin ";
  if (text.size() > 7 && text.starts_with(pin)) {
    const std::string_view rest = text::trim(text.substr(pin.size()));
    if (!rest.empty()) {
      if (ascii_lower(rest) == "expired") return "The map pin has expired.";
      return "The map pin is " + text::to_lower(rest) + ".";
    }
  }
  return std::string(text);
}

// Steps B and C: the piece's text, its lettered emoji-free runs translated one by one when there are two or more.
base::Result<std::string> translate_piece_text(std::string_view english, const PhoneChatWork& work,
                                               LineTranslator* translator) {
  const std::string text = sent_text(english);
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  bool run_emoji = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const bool emoji = is_emoji(text::next_char(text, i));
    if (at > 0 && emoji != run_emoji) {
      runs.push_back(std::string_view(text).substr(start, at - start));
      start = at;
    }
    run_emoji = emoji;
  }
  if (!text.empty()) runs.push_back(std::string_view(text).substr(start));
  std::size_t lettered = 0;
  for (std::string_view r : runs) lettered += has_letter(r) ? 1 : 0;
  // "Hello 😀" has one lettered run and goes out whole, emoji included. "Hi 😀 see you" has two, so
  // "Hi" and "see you" are translated apart and joined again around the emoji with single blanks.
  if (lettered < 2) return translate_phone_text(work, translator, text);

  std::string out;
  for (std::string_view r : runs) {
    std::string part(text::trim(r));
    if (has_letter(r)) {
      auto t = translate_phone_text(work, translator, part);
      if (!t) return std::move(t).error();
      part = std::string(text::trim(*t));
    }
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

base::Result<std::unique_ptr<LineTranslator>> make_translator(const PhoneChatWork& work) {
  // A null translator is a success and means that the memory alone answers; only a factory that
  // fails gives an error.
  if (!work.translators) return std::unique_ptr<LineTranslator>();
  return work.translators();
}

base::Error thread_error(const std::system_error& e) {
  return base::Error("could not start a translation thread", e.what());
}

// Step F, the fixed text of a system note for Arabic; none keeps the base text.
std::optional<std::string> note_text_ar(const PhoneChatWork& work, std::string_view english) {
  const phone_read::SystemLine line = work.system_line_kind(english);
  const std::string lower = text::to_lower(english);
  switch (line.kind) {
    case phone_read::SystemLine::Kind::none:
      return std::nullopt;
    case phone_read::SystemLine::Kind::fixed: {
      if (lower.find("added to the group") != std::string::npos) return "تمت إضافتك إلى المحادثة الجماعية";
      // "• New messages." is reduced to "new messages". plain has to be a named string, because
      // key is only a view into it.
      const std::string plain = text::to_lower(drop_trailing(text::trim(english), [](char32_t c) { return c == U'.'; }));
      const std::string_view key = trim_start_non_letters(plain);
      if (key == "new message") return "رسالة جديدة";
      if (key == "new messages") return "رسائل جديدة";
      if (key == "message encrypted" || key == "messages encrypted") return "الرسائل مشفّرة";
      return std::nullopt;
    }
    case phone_read::SystemLine::Kind::named: {
      std::string name = automated_sender_name("ar", line.name).value_or(std::string());
      if (name.empty()) name = speaker::name_in_lang("ar", line.name);
      if (lower.find("was added") != std::string::npos) return "تمت إضافة " + name + " إلى المجموعة";
      if (lower.find(" left the group") != std::string::npos) return "غادر " + name + " المجموعة";
      return "بدأ " + name + " محادثة جماعية";
    }
  }
  return std::nullopt;
}

std::optional<std::string> card_text_ar(std::string_view english) {
  const std::string key = text::to_lower(drop_trailing(text::trim(english), is_dot_or_ellipsis));
  if (key == "locating") return "جارٍ تحديد الموقع…";
  if (key == "map pin unavailable") return "دبوس الخريطة غير متوفر";
  if (key == "map pin expired") return "دبوس الخريطة منتهي";
  return std::nullopt;
}

std::string name_for(std::string_view lang, std::string_view name) {
  if (auto a = automated_sender_name(lang, name)) return *a;
  return speaker::name_in_lang(lang, name);
}

}  // namespace

double round_places(double x, int places) {
  const double f = std::pow(10.0, places);
  return std::round(x * f) / f;
}

std::optional<std::string> automated_sender_name(std::string_view lang, std::string_view text) {
  if (lang == "ar" && text::to_lower(text::trim(text)) == "automated machine") return "الآلة المؤتمتة";
  return std::nullopt;
}

std::string_view trim_start_non_letters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (text::is_alphabetic(text::next_char(text, i))) return text.substr(at);
  }
  return {};
}

bool piece_needs_translation(const PhoneChatPiece& piece) {
  // A false result leaves the piece with an empty outcome, for which translate_phone_chat finds
  // the text itself: a written name for contacts, a reviewed memory text for a "card", else the
  // English. The prefix tests also take in "card_alone" and "contact_alone".
  if (piece.kind.starts_with("card")) {
    if (piece.text.empty()) return false;
    // Cards that hold only dots or "Locating…" need no translator, but a "Map Pin" card skips this
    // test and goes on to the letter test below.
    if (!piece.text.starts_with("Map Pin")) {
      const std::string_view rest = drop_trailing(piece.text, is_dot_or_ellipsis);
      if (rest.empty() || ascii_lower(rest) == "locating") return false;
    }
  }
  if (piece.kind.starts_with("contact")) return false;
  return !piece.text.empty() && !piece.text.starts_with('@') && has_letter(piece.text);
}

base::Result<std::string> translate_phone_text(const PhoneChatWork& work, LineTranslator* translator,
                                               std::string_view text) {
  {
    // The block ends the memory lock before layout_box_text runs with the same memory context, so
    // this call does not hold it while translating.
    auto m = work.memory.lock();
    if (m->language == work.settings.target_lang) {
      const std::string key = memory::normalize_key(text);
      // Longer lines are searched only for a text without an entry of its own, so that a guess
      // from part of a line cannot take the place of an exact entry.
      if (key.empty() || memory::get(*m, key) == nullptr) {
        if (auto guess = memory::find_in_longer_line(*m, text)) return std::move(guess->translation);
      }
    }
  }
  TranslateContext context{work.engine, {}, {}, translator, false};
  LineTranslation line = layout_box_text(context, work.settings, work.memory, text, {}, {}, [](const std::string&) {});
  if (!line.segments) return std::move(line.segments).error();
  std::string out;
  for (const memory::Segment& s : *line.segments) out += s.text;
  return out;
}

base::Result<std::string> translate_phone_piece(const PhoneChatPiece& piece, const PhoneChatWork& work) {
  // The translator belongs to this call and lives until its text is done, so workers do not share
  // one.
  auto translator = make_translator(work);
  if (!translator) return std::move(translator).error();
  return translate_piece_text(piece.text, work, translator->get());
}

std::vector<PieceOutcome> translate_phone_pieces(const std::vector<PhoneChatPiece>& pieces, LineTranslator* translator,
                                                 const PhoneChatWork& work) {
  std::vector<PieceOutcome> out;
  out.reserve(pieces.size());
  for (const PhoneChatPiece& piece : pieces) {
    if (!piece_needs_translation(piece)) {
      out.emplace_back();
    } else {
      out.emplace_back(translate_piece_text(piece.text, work, translator));
    }
  }
  return out;
}

void PieceWorkers::join() {
  // Clearing the list makes a second call do nothing: the destructor runs this again after
  // collect, and a moved-from object has no threads left to wait for.
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

std::vector<PieceOutcome> PieceWorkers::collect() {
  // The join must come first: until a worker has ended, it may still write to its slot.
  join();
  return std::move(outcomes_);
}

base::Result<PieceWorkers> spawn_piece_workers(const std::vector<PhoneChatPiece>& pieces, const PhoneChatWork& work) {
  // The outcomes get their full size here and are not resized while threads run, so the slot
  // pointers stay valid. They also survive the move on return, since a moved vector keeps its
  // buffer.
  PieceWorkers workers(pieces.size());
  const ThreadStarter& starter = work.engine.phone.start_thread;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!piece_needs_translation(pieces[i])) continue;
    PieceOutcome* slot = &workers.outcomes_[i];
    const PhoneChatPiece* piece = &pieces[i];
    // The body holds plain pointers into pieces and a reference to work; the caller must keep both
    // alive and unchanged until the workers are joined.
    auto body = [slot, piece, &work] {
      try {
        *slot = translate_phone_piece(*piece, work);
      } catch (...) {
        *slot = base::Result<std::string>(base::Error(std::string(memory::kTranslatorStopped)));
      }
    };
    try {
      workers.threads_.push_back(starter ? starter(std::move(body)) : std::thread(std::move(body)));
    } catch (const std::system_error& e) {
      workers.join();
      return thread_error(e);
    }
  }
  return workers;
}

base::Result<std::vector<PieceOutcome>> run_scoped_translate(const std::vector<PhoneChatPiece>& pieces,
                                                            const PhoneChatWork& work) {
  auto workers = spawn_piece_workers(pieces, work);
  if (!workers) return std::move(workers).error();
  return workers->collect();
}

std::string phone_chat_title(std::string_view lang, std::string_view header) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The last part ends at header.size(), which sets from one past the end and stops the loop.
  // "Ann, , Bob…" gives "Ann" and "Bob…", and an empty header gives an empty title.
  while (from <= header.size()) {
    std::size_t comma = header.find(',', from);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view part = text::trim(header.substr(from, comma - from));
    from = comma + 1;
    if (part.empty()) continue;
    constexpr std::string_view dots = "…";
    if (part.ends_with(dots)) {
      parts.push_back(speaker::name_in_lang(lang, part.substr(0, part.size() - dots.size())) + std::string(dots));
    } else {
      parts.push_back(speaker::name_in_lang(lang, part));
    }
  }
  const std::string_view sep = translate::language(lang).rtl ? "، " : ", ";
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

base::Result<json::Value> translate_phone_chat(const PhoneChatWork& work, std::string_view header,
                                               std::vector<PhoneChatPiece> pieces) {
  static constexpr std::string_view kept[] = {"msg",  "me",    "note",     "link",   "card",    "card_alone",
                                              "photo", "photo_in", "photo_me", "choice", "contact", "contact_alone"};
  // This must come before any outcome is made, because outcomes are later read by the index of the
  // remaining pieces.
  std::erase_if(pieces, [](const PhoneChatPiece& p) {
    for (std::string_view k : kept) {
      if (p.kind == k) return false;
    }
    return true;
  });
  const std::string& lang = work.settings.target_lang;

  std::vector<PieceOutcome> outcomes;
  if (memory::engine_of(work.settings.engine) == memory::Engine::local) {
    LocalTranslator& local = work.engine.phone.local;
    // The lock is held for the whole conversation, so the one local translator serves one caller
    // at a time. It is made on first use and kept; when making it fails, it stays empty and the
    // next call tries again.
    base::MutexLock lock(local.lock);
    std::optional<base::Error> cannot;
    if (!local.translator && work.translators) {
      auto made = work.translators();
      if (made) {
        local.translator = std::move(*made);
      } else {
        cannot = std::move(made).error();
      }
    }
    if (cannot) {
      // A translator that cannot be made fails the pieces one by one instead of the whole reading,
      // so items with fixed texts or names can still be shown.
      for (const PhoneChatPiece& p : pieces) {
        outcomes.push_back(piece_needs_translation(p) ? PieceOutcome(*cannot) : PieceOutcome());
      }
    } else {
      outcomes = translate_phone_pieces(pieces, local.translator.get(), work);
    }
  } else {
    auto scoped = run_scoped_translate(pieces, work);
    if (!scoped) return std::move(scoped).error();
    outcomes = std::move(*scoped);
  }

  std::optional<base::Error> first_failure;
  json::Array items;
  bool only_cards_changed = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PhoneChatPiece& piece = pieces[i];
    const PieceOutcome& outcome = outcomes[i];
    std::string text;
    json::Value error;
    bool failed = false;
    if (outcome && outcome->ok()) {
      text = outcome->value();
    } else if (outcome) {
      text = piece.text;
      error = json::Value(outcome->error().text());
      failed = true;
      if (!first_failure) first_failure = outcome->error();
    } else if (piece.kind == "card") {
      text = reviewed_memory_text(work.memory, lang, piece.text).value_or(piece.text);
    } else {
      text = piece.text;
    }
    const std::string sender = piece.from.empty() ? std::string() : speaker::name_in_lang(lang, piece.from);

    // The fixed texts replace whatever the translator gave, even after a failure, but failed and
    // error stay as set above.
    if (piece.kind == "note" && lang == "ar") {
      if (auto fixed = note_text_ar(work, piece.text)) text = std::move(*fixed);
    } else if ((piece.kind == "card" || piece.kind == "card_alone") && lang == "ar") {
      if (auto fixed = card_text_ar(piece.text)) text = std::move(*fixed);
    } else if (piece.kind == "contact" || piece.kind == "contact_alone") {
      text = name_for(lang, piece.text);
    }

    // An emoji of the English that the translation lost is added at its end after a blank.
    // Presence is all that counts: for a lost "😀😀" only one is added, as the second pass finds the
    // first.
    for (std::size_t k = 0; k < piece.text.size();) {
      const std::size_t at = k;
      const char32_t c = text::next_char(piece.text, k);
      if (!is_kept_emoji(c)) continue;
      const std::string_view ch = std::string_view(piece.text).substr(at, k - at);
      if (text.find(ch) != std::string::npos) continue;
      text = std::string(text::trim_end(text)) + " " + std::string(ch);
    }

    std::string from = piece.from.empty() ? sender : automated_sender_name(lang, piece.from).value_or(sender);
    if (piece.kind.starts_with("card")) text = std::string(drop_trailing(text::trim(text), is_stop));
    text = std::string(text::trim(text));

    // The comparison uses the final text, so fixed texts and written names count as changes too. A
    // plain "card" does not count, while "card_alone" does.
    if (piece.kind != "card" && text != piece.text) only_cards_changed = false;

    json::Array emojis;
    for (const phone_read::ChatEmoji& e : piece.emojis) {
      json::Object o;
      o.emplace("img", json::Value(e.image));
      o.emplace("ch", e.name ? json::Value(*e.name) : json::Value());
      emojis.emplace_back(std::move(o));
    }
    json::Object item;
    item.emplace("k", json::Value(piece.kind));
    item.emplace("from", json::Value(std::move(from)));
    item.emplace("color", json::Value(piece.color));
    item.emplace("en", json::Value(piece.text));
    item.emplace("text", json::Value(std::move(text)));
    item.emplace("failed", json::Value(failed));
    item.emplace("error", std::move(error));
    item.emplace("emojis", json::Value(std::move(emojis)));
    item.emplace("y", json::Value(round_places(piece.y, 4)));
    item.emplace("x", json::Value(round_places(piece.x, 4)));
    items.emplace_back(std::move(item));
  }
  // With two messages, one translated and one failed, the reading goes out with the second marked
  // failed. If both fail and nothing else changed, the first error is returned instead.
  if (first_failure && only_cards_changed) return std::move(*first_failure);

  json::Object reading;
  reading.emplace("title", json::Value(phone_chat_title(lang, header)));
  reading.emplace("items", json::Value(std::move(items)));
  return json::Value(std::move(reading));
}

}  // namespace engine
