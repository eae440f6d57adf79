/*
 * Answers the calls that page scripts make about the current frame, the screen words and the
 * switches. A body takes its converted arguments from the HostCall, finds the frame, recogniser or
 * words in call_context(), and leaves the pixel, OCR, icon and picture work to other modules. The
 * table ties a script name to its argument kinds, empty answer and body, and run_host_function
 * puts the deadline check and the timing around that body. The context belongs to one thread, so
 * it has to be filled on the thread that runs the script.
 */
#include "pagescript/host.h"

#include "json/writer.h"
#include "ocr/line_text.h"
#include "ocr/text_tests.h"
#include "pagescript/frame_icons.h"
#include "pagescript/frame_ocr.h"
#include "pagescript/frame_pixels.h"
#include "pagescript/picture_search.h"
#include "pagescript/records.h"
#include "screens/word_store.h"
#include "text/text.h"

namespace pagescript {
namespace {

using K = ArgKind;
// Argument lists for the table, T for text and N for number, in call order. HostCall::text and
// number use std::get, which throws on the wrong kind, so an entry's list must agree with the
// indexes its body reads.
const std::vector<ArgKind> kNone{};
const std::vector<ArgKind> kT{K::text};
const std::vector<ArgKind> kTT{K::text, K::text};
const std::vector<ArgKind> kTN{K::text, K::number};
const std::vector<ArgKind> kTTN{K::text, K::text, K::number};
const std::vector<ArgKind> kTTT{K::text, K::text, K::text};

// Reads the frame without the frame_is_whole test of current_frame(), so a frame with short bytes
// still reports its size here while the pixel functions give their empty answers.
HostAnswer frame_width(const HostCall&) {
  const capture::CapturedFrame* f = call_context().frame;
  return f == nullptr ? 0.0 : static_cast<double>(f->w);
}

HostAnswer frame_height(const HostCall&) {
  const capture::CapturedFrame* f = call_context().frame;
  return f == nullptr ? 0.0 : static_cast<double>(f->h);
}

HostAnswer switch_on(const HostCall& call) {
  const auto& map = call_context().switches;
  auto it = map.find(call.text(0));
  // A switch without a published state counts as on, the same value as the empty answer in the
  // table.
  return it == map.end() ? true : it->second;
}

// In bytes, not characters. A text of exactly 4096 is still worked on; above that fix_contractions
// gives the text back unchanged and letters gives an empty text.
constexpr std::size_t kMaxLetterText = 4096;

HostAnswer fix_contractions(const HostCall& call) {
  const std::string& s = call.text(0);
  if (s.size() > kMaxLetterText) return s;
  return ocr::fix_contractions(s);
}

// The alphabetic characters of the text, lower-cased: the form in which the word functions compare words too.
std::string letters_of(std::string_view s) {
  std::string kept;
  // The loop header has no step because next_char moves pos past the character it reads. For
  // "Ab-1c" the kept text is "Abc", which is lower-cased to "abc" at the end.
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = text::next_char(s, pos);
    if (text::is_alphabetic(c)) text::append_utf8(kept, c);
  }
  return text::to_lower(kept);
}

HostAnswer letters(const HostCall& call) {
  const std::string& s = call.text(0);
  if (s.size() > kMaxLetterText) return std::string();
  return letters_of(s);
}

// The language the player translates into: the screen words' selected key after its last "/".
HostAnswer language(const HostCall&) {
  const screens::ScreenWords* words = call_context().words;
  return words == nullptr ? std::string() : words->selected_language();
}

HostAnswer similar(const HostCall& call) {
  ocr::HostCallBudget budget;  // the wrapper has checked the deadline and counts the time
  return ocr::script_similar(call.text(0), call.text(1), budget);
}

constexpr std::size_t kMaxWordText = 256;
// JSON null as text, so a word function answers JSON text whether or not it finds a word.
const std::string kNoWord = "null";

// Writes the pair as a JSON array with en first, so en "Play" and tr "Spielen" become
// ["Play","Spielen"].
std::string word_pair(const screens::WordPair& pair) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  w.element();
  w.string(pair.en);
  w.element();
  w.string(pair.tr);
  w.end_array();
  return out;
}

// One of the game's word lists for the current language (empty without screen words or for another key).
std::shared_ptr<const screens::WordList> word_list(std::uint32_t list) {
  const screens::ScreenWords* words = call_context().words;
  // An empty list instead of a null pointer, because the callers dereference the result without a
  // test.
  if (words == nullptr) return std::make_shared<const screens::WordList>();
  return words->word_list(list);
}

// The first button word whose letters equal the read word's, or, for more than 3 bytes of letters, are similar.
HostAnswer button_word(const HostCall& call) {
  const std::string& read = call.text(0);
  if (read.size() > kMaxWordText) return kNoWord;
  const std::string key = letters_of(read);
  // This shared pointer keeps the list alive while the loop holds references into it.
  const auto list = word_list(screens::kButtonWords);
  for (const screens::WordPair& pair : *list) {
    const std::string e = letters_of(pair.en);
    // List order decides: the first pair that passes either test is the answer. With the key "ok"
    // (2 bytes) only equal letters count, while "play" (4 bytes) may also match by similarity.
    if (e == key || (key.size() > 3 && ocr::similar_text(key, e))) return word_pair(pair);
  }
  return kNoWord;
}

// The first tab word written exactly as read.
HostAnswer tab_word(const HostCall& call) {
  const std::string& read = call.text(0);
  if (read.size() > kMaxWordText) return kNoWord;
  const auto list = word_list(screens::kTabWords);
  for (const screens::WordPair& pair : *list) {
    // Unlike button_word this compares the raw texts, so case, spaces and punctuation all count.
    if (pair.en == read) return word_pair(pair);
  }
  return kNoWord;
}

HostAnswer menu_item_word(const HostCall& call) {
  const std::string& read = call.text(0);
  const screens::ScreenWords* words = call_context().words;
  if (read.size() > kMaxWordText || words == nullptr) return kNoWord;
  auto pair = words->closest_known_word(read);
  return pair == nullptr ? kNoWord : word_pair(*pair);
}

// Has the same type as a found answer, with a count of 0, so a script can parse it without a
// special case.
const std::string kEmptyPixels = "{\"count\":0,\"box\":null,\"median\":null}";
const std::string kEmptyOcr = kEmptyOcrAnswer;

// The frame of this thread's page call; null outside one (and for a frame whose bytes are short).
const capture::CapturedFrame* current_frame() {
  const capture::CapturedFrame* f = call_context().frame;
  return f != nullptr && frame_is_whole(*f) ? f : nullptr;
}

// A body over the frame and a rectangle with pixel options: the empty answer unless both texts read and a frame is
// there.
template <class Answer, class Opts, class Fn>
HostAnswer with_rect(const HostCall& call, HostAnswer empty, json::Result<Opts> (*read_opts)(std::string_view),
                     Fn&& body) {
  const capture::CapturedFrame* f = current_frame();
  // Tested before the argument texts are read, so no parsing is done when there is no whole frame.
  if (f == nullptr) return empty;
  auto rect = read_px_rect(call.text(0));
  auto opts = read_opts(call.text(1));
  if (!rect || !opts) return empty;
  std::optional<Answer> answer = body(*f, *rect, *opts);
  if (!answer) return empty;
  // Text is moved into the answer; a std::uint32_t goes to the script as a double, which holds
  // every such value exactly.
  if constexpr (std::is_same_v<Answer, std::string>) {
    return std::move(*answer);
  } else {
    return static_cast<double>(*answer);
  }
}

HostAnswer pixels(const HostCall& call) {
  // Answer has to be named because no parameter of with_rect mentions it, while Opts follows from
  // the reader function passed in.
  return with_rect<std::string>(call, kEmptyPixels, read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    return count_pixels(f, r, o);
  });
}

HostAnswer run(const HostCall& call) {
  return with_rect<std::uint32_t>(call, 0.0, read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    // Only the colour rule is used; the other pixel options are read, and must be readable, but
    // have no effect on a run.
    return longest_run(f, r, o.rule);
  });
}

HostAnswer runs(const HostCall& call) {
  return with_rect<std::string>(call, std::string("[]"), read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    return row_runs(f, r, o.rule);
  });
}

HostAnswer blobs(const HostCall& call) {
  return with_rect<std::string>(call, std::string("[]"), read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    return find_blobs(f, r, o);
  });
}

HostAnswer mean(const HostCall& call) {
  return with_rect<std::uint32_t>(call, 0.0, read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    return mean_brightness(f, r, o);
  });
}

HostAnswer median(const HostCall& call) {
  return with_rect<std::string>(call, std::string("null"), read_median_opts,
                                [](auto& f, auto& r, const MedianOpts& o) { return median_colour(f, r, o); });
}

HostAnswer contrast(const HostCall& call) {
  // with_rect reads only the first two arguments, so the third is fetched here and captured by the
  // body.
  const double share = call.number(2);
  return with_rect<std::string>(call, std::string("null"), read_rgb, [share](auto& f, auto& r, const Rgb& against) {
    return contrast_colour(f, r, against, share);
  });
}

HostAnswer ocr_text(const HostCall& call) {
  auto rect = read_px_rect(call.text(0));
  auto opts = read_ocr_opts(call.text(1));
  if (!rect || !opts) return kEmptyOcr;
  const capture::CapturedFrame* f = current_frame();
  const ocr::OcrEngines* engines = call_context().recognizer;
  // Recognition needs the engines as well as a frame, which is why this body does its own checks
  // instead of using with_rect.
  if (f == nullptr || engines == nullptr) return kEmptyOcr;
  auto answer = read_frame_text(*f, *engines, *rect, *opts);
  if (!answer) return kEmptyOcr;
  return std::move(*answer);
}

HostAnswer icon_at(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  auto rect = read_px_rect(call.text(0));
  if (f == nullptr || !rect) return std::string();
  return game_icon_at(*f, *rect);
}

HostAnswer icon_scores_of(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  auto rect = read_px_rect(call.text(0));
  if (f == nullptr || !rect) return std::string("[]");
  return game_icon_scores(*f, *rect);
}

HostAnswer icon(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  auto rect = read_px_rect(call.text(0));
  // monostate reaches the script as undefined, where the neighbouring functions answer an empty
  // text or list.
  if (f == nullptr || !rect) return std::monostate{};
  auto url = cut_icon(*f, *rect, call.number(1));
  if (!url) return std::monostate{};
  return std::move(*url);
}

HostAnswer builtin_icon(const HostCall& call) { return builtin_icon_url(call.text(0)); }

HostAnswer image_add(const HostCall& call) { return add_picture(call.pictures, call.text(0)); }

HostAnswer find(const HostCall& call) {
  const std::string none = "null";
  auto rect = read_px_rect(call.text(0));
  auto opts = read_find_opts(call.text(2));
  if (!rect || !opts) return none;
  // Argument 1 is the key of a registered picture, looked up in the same runtime's store that
  // image_add fills; the options come last, as argument 2.
  auto picture = stored_picture(call.pictures, call.text(1));
  const capture::CapturedFrame* f = current_frame();
  if (picture == nullptr || f == nullptr) return none;
  auto answer = find_picture(*f, *rect, *opts, *picture);
  if (!answer) return none;
  return std::move(*answer);
}

HostAnswer profile(const HostCall& call) {
  return with_rect<std::string>(call, std::string("[]"), read_px_opts, [](auto& f, auto& r, const PxOpts& o) {
    return ink_profile(f, r, o);
  });
}

HostAnswer letter_height_of(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  if (f == nullptr) return 0.0;
  auto rect = read_px_rect(call.text(0));
  if (!rect) return 0.0;
  return static_cast<double>(letter_height(*f, *rect));
}

HostAnswer sig(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  if (f == nullptr) return std::string();
  auto rect = read_px_rect(call.text(0));
  if (!rect) return std::string();
  return area_signature(*f, *rect);
}

HostAnswer same(const HostCall& call) {
  const capture::CapturedFrame* f = current_frame();
  // False also covers a missing frame and an unreadable rectangle, so it does not prove that the
  // pixels changed.
  if (f == nullptr) return false;
  auto rect = read_px_rect(call.text(0));
  if (!rect) return false;
  return same_signature(*f, *rect, call.text(1));
}

}  // namespace

namespace {
std::vector<HostFunction>& table() {
  // The two flags that may follow the body are timed and empty_is_text. Entries with timed false
  // still run after the deadline and add nothing to the host time. Each empty answer must have the
  // type its body gives, since the script cannot tell which of the two it received.
  static std::vector<HostFunction> table = {
      {"__w", kNone, 0.0, frame_width},
      {"__h", kNone, 0.0, frame_height},
      {"__pixels", kTT, kEmptyPixels, pixels},
      {"__ocr", kTT, kEmptyOcr, ocr_text},
      {"__profile", kTT, std::string("[]"), profile},
      {"__run", kTT, 0.0, run},
      {"__mean", kTT, 0.0, mean},
      {"__blobs", kTT, std::string("[]"), blobs},
      {"__icon", kTN, std::monostate{}, icon},
      {"__game_icon_at", kT, std::string(), icon_at},
      {"__game_icon_scores", kT, std::string("[]"), icon_scores_of},
      {"__letters", kT, std::string(), letters},
      {"__lang", kNone, std::string(), language, false},
      {"__game_icon", kT, std::string(), builtin_icon, false},
      {"__similar", kTT, false, similar},
      {"__button_word", kT, std::string("null"), button_word},
      {"__runs", kTT, std::string("[]"), runs},
      {"__median", kTT, std::string("null"), median},
      {"__contrast", kTTN, std::string("null"), contrast},
      {"__image_add", kT, std::string(), image_add},
      {"__find", kTTT, std::string("null"), find},
      {"__sig", kT, std::string(), sig},
      {"__same", kTT, false, same},
      {"__letter_height", kT, 0.0, letter_height_of},
      {"__tab_word", kT, std::string("null"), tab_word},
      {"__menu_item_word", kT, std::string("null"), menu_item_word},
      {"__switch_on", kT, true, switch_on, false},
      {"__fix_contractions", kT, std::string(), fix_contractions, true, true},
  };
  return table;
}
}  // namespace

const std::vector<HostFunction>& host_functions() { return table(); }

// Changes the one shared table, so host_functions() shows the new body at once. A name that is not
// in the table changes nothing.
void replace_host_body_for_tests(std::string_view name, HostAnswer (*body)(const HostCall&)) {
  for (HostFunction& f : table()) {
    if (name == f.name) f.body = body;
  }
}

// Each thread gets its own context on first use; the reference must not be handed to another
// thread.
PageCallContext& call_context() {
  thread_local PageCallContext context;
  return context;
}

bool deadline_passed() {
  const auto& d = call_context().wall_deadline;
  // Without a deadline the answer is false. The moment of the deadline itself already counts as
  // passed.
  return d && std::chrono::steady_clock::now() >= *d;
}

HostAnswer run_host_function(const HostFunction& f, std::span<const HostArg> args, PictureStore& pictures) {
  if (f.timed && deadline_passed()) {
    // The text goes back unchanged, so for __fix_contractions a late call loses the correction but
    // not the text. std::get relies on argument 0 being text, as kT ensures for that entry.
    if (f.empty_is_text && !args.empty()) return std::get<std::string>(args[0]);
    return f.empty;
  }
  const auto t0 = std::chrono::steady_clock::now();
  // Adds the time in its destructor, so a body that throws is counted too. Each call is cut to
  // whole microseconds: 2.9 adds 2, and 0.9 adds 0.
  struct Count {
    std::chrono::steady_clock::time_point t0;
    bool timed;
    ~Count() {
      if (!timed) return;
      call_context().host_time_us += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
  } count{t0, f.timed};
  // The answer is built before count is destroyed, so the whole body is timed. The deadline is not
  // tested again here, so a body that finishes late still gives its real answer.
  return f.body != nullptr ? f.body(HostCall{args, pictures}) : f.empty;
}

}  // namespace pagescript
