/*
 * Runs a snapshot from the captured frame to the translated blocks. `take` claims the busy flag,
 * fills a context and hands over to translate_picture, which encodes the picture, reads its words,
 * groups them into blocks and fills the blocks' segments from the lookup or from the service. The
 * blank rectangles are applied separately to the result's JPEG, to the copy that is read and to
 * the JPEG sent to the service, so each of these steps must be given the same list.
 */
#include "snapshot/snapshot.h"

#include <algorithm>
#include <array>
#include <utility>

#include "memory/engines.h"
#include "memory/langs.h"
#include "ocr/picture.h"
#include "snapshot/blocks.h"
#include "text/text.h"
#include "translate/fixed_terms.h"

namespace snapshot {

namespace {

// Clears the busy mark when the take ends, an exception included.
class BusyMark {
 public:
  // Does not set the flag: the caller must already have claimed it, or the destructor would clear
  // another take's mark.
  explicit BusyMark(std::atomic<bool>& busy) : busy_(busy) {}
  ~BusyMark() { busy_.store(false); }
  // A copy would clear the flag a second time, possibly while a later take is running.
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  std::atomic<bool>& busy_;
};

std::size_t letter_count(std::string_view s) {
  return text::count_chars(s, [](char32_t c) { return text::is_ascii_letter(c) || text::is_alphabetic(c); });
}

// False for a block with no segments or only blank ones, which keeps it out of the result.
bool has_visible_text(const SnapshotBlock& b) {
  for (const Segment& s : b.segs)
    if (!text::trim(s.text).empty()) return true;
  return false;
}

base::Status translate_by_service(std::vector<SnapshotBlock>& blocks, const capture::CapturedFrame& picture,
                                  const std::vector<BlankRect>& blanks, const SnapshotContext& context) {
  // With nothing to translate the call succeeds without needing a service context or a key, and
  // nothing is sent.
  if (blocks.empty()) return {};
  if (context.services == nullptr) return base::Error("no service context for the maker's snapshot service");
  // Encoded apart from the result's picture: narrower, and as bare Base64 without the data URL
  // prefix.
  auto image = jpeg_base64(picture, blanks, 1568, 85);
  if (!image) return std::move(image).error();
  NumberedTexts lines;
  lines.reserve(blocks.size());
  // Numbers are index + 1 here and in the loop that reads the answer, so `blocks` must not be
  // reordered or shortened in between.
  for (std::size_t i = 0; i < blocks.size(); ++i) lines.emplace_back(i + 1, blocks[i].en);
  // `settings` is dereferenced untested; translate_picture has already refused a null one.
  auto answer = ask_service(*context.services, context.settings->libre_key, *image, lines, context.service_timeout);
  if (!answer) return std::move(answer).error();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto it = answer->find(i + 1);
    // A block whose number is absent or whose translation is empty keeps the segments it had.
    if (it != answer->end() && !it->second.empty()) blocks[i].segs = {Segment{it->second, std::nullopt}};
  }
  return {};
}

}  // namespace

std::string service_for(const config::Config& settings, bool maker_service) {
  // `maker_service` matters only for an empty setting; a value other than "local" selects the
  // service even when it is false.
  if (settings.snap_service == "local" || (settings.snap_service.empty() && !maker_service)) return "local";
  return "tesmir";
}

std::optional<std::vector<Segment>> reviewed_lookup(memory::MemoryContext& memory, std::string_view target_lang,
                                                    std::string_view text) {
  auto guard = memory.lock();
  // `*guard` is the TranslationMemory, so this picks the other overload, which runs while the
  // guard holds the lock.
  return reviewed_lookup(*guard, target_lang, text);
}

std::optional<std::vector<Segment>> reviewed_lookup(memory::TranslationMemory& memory, std::string_view target_lang,
                                                    std::string_view text) {
  // The memory answers only for its own language: a screenshot must not show another language's reviewed text.
  if (memory.language != target_lang) return std::nullopt;
  std::optional<memory::MemoryHit> hit = memory::lookup(memory, text, {}, {});
  // A hit from another engine counts as no translation at all.
  if (!hit || memory::engine_of(hit->source) != memory::Engine::reviewed) return std::nullopt;
  return translate::replace_listed_words(target_lang, std::move(hit->segments));
}

// "PRESS X TO START" becomes "Press X to start": X is short but not a listed word, so it keeps its
// capital. A single lower-case letter anywhere returns the text untouched.
std::string smart_case(std::string_view text) {
  if (text::char_count(text) <= 3 || text::any_char(text, [](char32_t c) { return text::is_lower(c); })) {
    return std::string(text);
  }
  static constexpr std::array<std::string_view, 9> kSmallWords = {"a",  "of",  "to",  "in", "on",
                                                                   "the", "and", "for", "off"};
  std::string out;
  bool first = true;
  std::size_t start = 0;
  // Splits at single spaces. Two spaces in a row give an empty piece that adds nothing, so the
  // original spacing survives.
  while (true) {
    const std::size_t space = text.find(' ', start);
    const std::string_view piece = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
    const std::size_t letters = letter_count(piece);
    const std::string lower = text::to_lower(piece);
    if (letters >= 1 && letters <= 3 && !first) {
      const bool small = std::find(kSmallWords.begin(), kSmallWords.end(), lower) != kSmallWords.end();
      out += small ? lower : std::string(piece);
    } else if (first && !lower.empty()) {
      std::size_t pos = 0;
      // Moves past one whole character, so a multi-byte first character is not cut.
      text::next_char(lower, pos);
      out += text::to_upper(std::string_view(lower).substr(0, pos));
      out += std::string_view(lower).substr(pos);
    } else {
      out += lower;
    }
    // Numbers do not use up the capital: "3 LIVES LEFT" becomes "3 Lives left".
    if (letters > 0) first = false;
    if (space == std::string_view::npos) break;
    out += ' ';
    start = space + 1;
  }
  return out;
}

base::Result<SnapshotResult> translate_picture(const capture::CapturedFrame& picture,
                                               const std::vector<BlankRect>& blanks, const SnapshotContext& context,
                                               std::string id) {
  const auto started = std::chrono::steady_clock::now();
  // Either side below 64 is enough to refuse, so an empty 0 x 0 frame also ends here.
  if (picture.w < 64 || picture.h < 64) return base::Error(std::string(kNoPicture));
  if (context.settings == nullptr) return base::Error("no settings for the snapshot");
  const config::Config& settings = *context.settings;
  SnapshotResult result;
  result.id = std::move(id);
  result.w = picture.w;
  result.h = picture.h;
  result.service = service_for(settings, context.maker_service);
  const translate::LangInfo& lang = translate::language(settings.target_lang);
  result.lang = std::string(lang.code);
  result.rtl = lang.rtl;

  // The pictures of the blanked picture are made from the picture itself, painted on the way into the scaler; the
  // reading below gets the one blanked copy.
  auto image = jpeg_data_url(picture, blanks, 1920, 88);
  if (!image) return std::move(image).error();
  result.image = std::move(*image);

  // Calling an empty std::function would throw. The call itself can then give an error or a null
  // pointer, and both are tested before the engines are used.
  if (!context.recognisers) return base::Error("no recogniser");
  auto engines = context.recognisers();
  if (!engines) return std::move(engines).error();
  if (!*engines) return base::Error("no recogniser");
  // `engines` stays in scope to the end of the function, which keeps the shared engines alive
  // while `entry` is in use.
  const ocr::OcrEngines& entry = ocr::pick_recognizer(**engines);

  capture::CapturedFrame blanked = blank_areas(picture, blanks);
  // The pixels are moved out of `blanked`, so later steps must use `read`.
  const ocr::RgbaPicture read{std::move(blanked.pixels), picture.w, picture.h};
  auto read_result = read_words(entry, read);
  if (!read_result) return base::Error(read_result.error().message, read_result.error().cause);
  // Words in blanked areas go before the grouping, so they cannot become part of a block.
  const std::vector<ocr::OcrWord> words = drop_blanked_words(std::move(*read_result), blanks, read.width, read.height);
  print_debug_words(words);
  std::vector<SnapshotBlock> blocks;
  for (const TextBlock& b : find_blocks(words)) {
    if (auto described = describe_block(b, words, read)) blocks.push_back(std::move(*described));
  }

  // Counted before untranslated blocks are dropped: three described and one translated gives 3
  // here and one entry in result.blocks.
  result.blocks_read = blocks.size();
  if (result.service == "local") {
    for (SnapshotBlock& b : blocks) {
      std::optional<std::vector<Segment>> found = context.lookup ? context.lookup(b.en) : std::nullopt;
      // The text as read is tried first, then its sentence-case form: "NEW GAME" is asked again as
      // "New game".
      if (!found && context.lookup) found = context.lookup(smart_case(b.en));
      if (found) b.segs = std::move(*found);
    }
  } else if (auto sent = translate_by_service(blocks, picture, blanks, context); !sent) {
    return std::move(sent).error();
  }
  // Moves the kept blocks out, so `blocks` is not to be used after this loop.
  for (SnapshotBlock& b : blocks)
    if (has_visible_text(b)) result.blocks.push_back(std::move(b));

  result.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

base::Result<SnapshotResult> take(Snapshots& snapshots, const capture::CapturedFrame& picture,
                                  const std::vector<BlankRect>& blanks, const config::Config& settings,
                                  memory::MemoryContext& memory, const Recognisers& recognisers, std::string id) {
  std::string lang = settings.target_lang;
  // The lookup owns its copy of the language but holds `memory` by reference; it is used only
  // during this call.
  return take(
      snapshots, picture, blanks, settings,
      [&memory, lang = std::move(lang)](std::string_view text) { return reviewed_lookup(memory, lang, text); },
      recognisers, std::move(id));
}

base::Result<SnapshotResult> take(Snapshots& snapshots, const capture::CapturedFrame& picture,
                                  const std::vector<BlankRect>& blanks, const config::Config& settings, Lookup lookup,
                                  const Recognisers& recognisers, std::string id) {
  // The exchange tests and sets in one step, so of two simultaneous calls only one sees false and
  // goes on.
  if (snapshots.busy.exchange(true)) return base::Error(std::string(kBusy));
  // Created only after the flag is won, so a refused call leaves the running take's mark alone.
  const BusyMark mark(snapshots.busy);
  SnapshotContext context;
  // Points at the caller's settings, which must stay unchanged until the call returns.
  context.settings = &settings;
  context.lookup = std::move(lookup);
  context.recognisers = recognisers;
  context.services = snapshots.services;
  context.service_timeout = snapshots.service_timeout;
  context.maker_service = snapshots.maker_service;
  return translate_picture(picture, blanks, context, std::move(id));
}

}  // namespace snapshot
