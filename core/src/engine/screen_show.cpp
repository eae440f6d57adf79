/*
 * Takes the screen layout a pass has found through translation to the screen, and separately keeps
 * a button bar read from the script's alongside pages. show_new_screen moves the candidate out of
 * the pass, translate_menu_items settles its menu, and show_screen handles the remaining texts and
 * the sizes, then compares the result with state.shown_screen and emits it only on a difference.
 * Texts that no source answers go out as "__menu" jobs, and state.requested stops a text from
 * being asked for twice. buttons_step works on a bar kept in the engine context under its own
 * lock, and hides that bar while the shown screen has buttons of its own.
 */
#include "engine/screen_show.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/layout_texts.h"
#include "engine/line_text.h"
#include "engine/menu_index.h"
#include "engine/screen_step.h"
#include "ocr/text_tests.h"
#include "screens/layout_json.h"
#include "text/text.h"
#include "translate/fixed_terms.h"

namespace engine {

namespace {

using MenuMap = std::map<std::string, std::string, std::less<>>;

screens::FrameView view_of(const capture::CapturedFrame& frame) { return {frame.pixels, frame.w, frame.h}; }

bool is_space_only(std::string_view s) { return text::trim(s).empty(); }

std::size_t word_count(std::string_view s) { return text::split_whitespace(s).size(); }

bool highlighted(const screens::MenuText& t) {
  // Only a seven-character value can equal "#ffffff", so the size test merely spares the
  // lower-casing; "#FFFFFF" passes too.
  return t.item && t.bg.size() == 7 && text::to_lower(t.bg) == "#ffffff";
}

// The first selected label wins. Two layouts without one compare equal in carry_over, and in
// menu_cache the missing label becomes an empty key part.
std::optional<std::string> selected_label(const screens::ScreenLayout& l) {
  for (const auto& label : l.labels) {
    if (label.selected) return label.en;
  }
  return std::nullopt;
}

// The caller must hold the memory's lock. The segments are joined with nothing between them, and a
// hit without segments gives an empty string, not nullopt; testing the fixed terms is left to the
// callers.
std::optional<std::string> joined_lookup(memory::TranslationMemory& m, const std::string& en) {
  auto hit = memory::lookup(m, en, {}, {});
  if (!hit) return std::nullopt;
  std::string out;
  for (const auto& seg : hit->segments) out += seg.text;
  return out;
}

// The look-alike searches of one menu pass, each made when an item first needs it: the menu translations as they
// were then (in their own order, with their answers) and the requested set, which grows with the pass's requests.
struct MenuSearch {
  std::optional<MenuTextIndex> translations;
  std::string answers;                     // the translations' answers one after another
  std::vector<std::size_t> answer_starts;  // where each begins, by rank, and the end
  std::optional<MenuTextIndex> requested;

  // The copy is made under the store's lock and searched without it, so a translation arriving
  // later in the pass is found only by the exact lookup in translate_item.
  std::optional<std::string> similar_translation(PassRun& run, std::string_view en) {
    if (!translations) {
      translations.emplace();
      run.engine.setup.shared->menu_translations.with([&](const capture::MenuTranslations& t) {
        for (const auto& [text, ar] : t.texts) {
          // The rank is the index that the next start will get, so it has to be taken before the
          // push.
          translations->add(text, answer_starts.size());
          answer_starts.push_back(answers.size());
          answers += ar;
        }
        answer_starts.push_back(answers.size());
      });
    }
    const auto rank = translations->first_similar(en);
    if (!rank) return std::nullopt;
    // With the answers "ab" and "cde" the starts are 0, 2 and 5, so rank 1 gives substr(2, 3),
    // which is "cde". The closing start added after the loop gives the last answer its length.
    return answers.substr(answer_starts[*rank], answer_starts[*rank + 1] - answer_starts[*rank]);
  }

  bool similar_request(PassRun& run, std::string_view en) {
    if (!requested) {
      requested.emplace();
      for (const auto& r : run.state.requested) requested->add(r, 0);
    }
    return requested->any_similar(en);
  }

  void add_request(std::string_view en) {
    // An index not made yet needs nothing: similar_request will fill it from run.state.requested,
    // where the caller has already put the text.
    if (requested) requested->add(en, 0);
  }
};

// Step 4: the first source that answers; none leaves `ar` as it was (a request may go out).
void translate_item(PassRun& run, screens::MenuText& item, MenuSearch& search) {
  ScreensModule& screens = *run.engine.setup.context->seams.screens;
  std::optional<std::string> found = screens.read_layout_items(item.en);
  if (!found) {
    found = run.engine.setup.shared->menu_translations.with([&](const capture::MenuTranslations& t)
                                                                -> std::optional<std::string> {
      if (auto it = t.texts.find(item.en); it != t.texts.end()) return it->second;
      return std::nullopt;
    });
    if (!found) found = search.similar_translation(run, item.en);
  }
  if (!found) {
    // The menu translations' lock is released by now, and this one ends with the block, before a
    // job can be sent.
    auto memory = run.engine.setup.memory->lock();
    // An answer that loses a fixed term counts as none, so the item goes on to a request.
    if (auto answer = joined_lookup(*memory, item.en); answer && translate::keeps_fixed_terms(item.en, *answer)) {
      found = std::move(answer);
    }
  }
  if (!found) {
    auto& requested = run.state.requested;
    if (requested.count(item.en) != 0) return;
    // Recognition can read a waiting text a little differently in the next pass, so a near match
    // counts as asked for too: one wrong letter in eight gives 1 - 1/8 = 0.875, above the 0.85
    // limit.
    if (search.similar_request(run, item.en)) return;
    requested.insert(item.en);
    search.add_request(item.en);
    send_menu_job(run, item.en);
    return;
  }
  const std::string t = std::string(text::trim(item.en));
  // An item written in angle brackets gets them put round its answer, so "< Low >" answered with X
  // becomes "< X >". The empty test comes first because front and back need at least one
  // character.
  if (!t.empty() && t.front() == '<' && t.back() == '>') {
    item.ar = "< " + *found + " >";
  } else {
    item.ar = std::move(*found);
  }
}

bool close_items(const screens::MenuText& p, const screens::MenuText& c) {
  // For two rows 0.04 high the tops must lie within 0.25 * 0.04 = 0.01 of each other. The 0.001
  // floor keeps the limit above zero for a row without height.
  return std::abs(p.rect.y - c.rect.y) < 0.25 * std::max(0.001, std::min(p.rect.h, c.rect.h)) &&
         std::abs(p.rect.x - c.rect.x) < 0.01;
}

// Keeps a menu steady from one reading to the next, provided the page and the selected label are
// the same. Each new item first tries to become the shown item whole, which needs the same place,
// a similar text and unchanged pixels; failing that, it takes over single parts of a shown item
// with a similar text. It runs after the translation, so what it carries over replaces an answer
// found in this pass.
void carry_over(PassRun& run, screens::ScreenLayout& layout) {
  const auto& shown = run.state.shown_screen;
  if (!shown || shown->id != layout.id || shown->follow != "menu" || selected_label(*shown) != selected_label(layout)) {
    return;
  }
  ScreensModule& screens = *run.engine.setup.context->seams.screens;
  const screens::FrameView frame = view_of(run.frame);
  for (auto& c : layout.menu) {
    bool done = false;
    for (const auto& p : shown->menu) {
      // A shown item with fewer icons than the new reading is passed over, because copying it
      // would lose the icons just read.
      if (close_items(p, c) && !p.ar.empty() && p.icons.size() >= c.icons.size() && screens.texts_similar(p.en, c.en) &&
          screens.region_matches(frame, p.rect, p.sample)) {
        // Both values are taken before the copy overwrites c. A highlighted item keeps its newly
        // read rectangle, while everything else comes from the shown item.
        const screens::Rect own = c.rect;
        const bool keep_rect = highlighted(c);
        c = p;
        if (keep_rect) c.rect = own;
        done = true;
        break;
      }
    }
    if (done) continue;
    // The first shown item that is close and similar ends this search, even if it has no
    // translation to give.
    for (const auto& p : shown->menu) {
      if (!close_items(p, c) || !ocr::similar_text(p.en, c.en)) continue;
      if (!p.ar.empty() && p.icons.size() >= c.icons.size()) {
        c.ar = p.ar;
        c.icons = p.icons;
      }
      // The old rectangle is kept only while the background is unchanged and the item is not
      // highlighted; otherwise the new one stands.
      if (!highlighted(c) && p.bg == c.bg) c.rect = p.rect;
      c.right = p.right;
      break;
    }
  }
}

bool covered(const screens::MenuText& s, const screens::MenuText& n) {
  const auto& a = s.rect;
  const auto& b = n.rect;
  if (!(std::abs(a.y - b.y) < 0.6 * std::max(0.001, std::min(a.h, b.h)))) return false;
  return std::abs(a.x - b.x) < 0.03 ||
         std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > 0.5 * std::min(a.w, b.w);
}

void menu_cache(PassRun& run, screens::ScreenLayout& layout) {
  if (layout.follow != "menu") return;
  const screens::Rect content = layout.content_rect.value_or(screens::Rect{0, 0, 1, 1});
  ScreensModule& screens = *run.engine.setup.context->seams.screens;
  const screens::FrameView frame = view_of(run.frame);
  // A true answer is taken as a content area that no longer shows the layout's sample. Such a
  // reading is out of date, so it neither draws on the cache nor enters it.
  if (screens.region_same(frame, content, layout.content_sample)) return;
  // The page "options" with the selected label "Audio" gives "options/Audio", and without a
  // selected label "options/". check_menu builds the same key, so the two must change together.
  const std::string key = layout.id + "/" + selected_label(layout).value_or("");
  const MenuCacheEntry* found = find_menu_cache_entry(run, key, content);
  if (found) {
    // The entry is an element of run.state.menu_cache, which is not const here, so writing through
    // the cast is allowed. Nothing may be added to or erased from the cache while the reference is
    // in use.
    auto& entry = const_cast<MenuCacheEntry&>(*found);
    for (const auto& s : entry.items) {
      if (s.ar.empty()) continue;
      const bool is_covered =
          std::any_of(layout.menu.begin(), layout.menu.end(), [&](const auto& n) { return covered(s, n); });
      // Items put back in earlier turns count as present in later ones, so two remembered items
      // covering each other come back once. The pixel test keeps out items that have since left
      // the frame.
      if (!is_covered && screens.region_matches(frame, s.rect, s.sample)) layout.menu.push_back(s);
    }
    entry.picture = layout.content_sample;
    // The completed menu replaces the remembered one: an item missed by one reading survives, and
    // one whose region no longer matches is forgotten.
    entry.items = layout.menu;
    return;
  }
  auto& cache = run.state.menu_cache;
  // Fullness is measured before the push, so a cache of 16 grows to 17 and drops back to 16. The
  // front entry is the one added first; a hit does not move an entry back.
  const bool full = cache.size() >= kMenuCacheSize;
  cache.push_back(MenuCacheEntry{key, layout.content_sample, layout.menu});
  if (full) cache.erase(cache.begin());
}

void learn_sizes(PassRun& run, screens::ScreenLayout& candidate) {
  const auto& shown = run.state.shown_screen;
  // While the reason stays the same as on the shown screen, its height is not observed again, so
  // repeated readings of one text do not add to the learned sizes.
  if (shown && shown->reason_en == candidate.reason_en) return;
  const std::uint64_t version = run.state.page_scripts ? run.state.page_scripts->version() : 0;
  if (candidate.follow == "menu") return;
  // The script version is part of the key, so sizes learned under one version are not mixed with
  // those of another.
  const std::string reason_key = "__reason_" + candidate.id + "@" + std::to_string(version);
  candidate.reason_line_h =
      observe_text_size(run.state.text_sizes, reason_key, candidate.reason_line_h, candidate.reason_line_h);
  // The title is settled only when no screen is shown yet.
  if (!shown && candidate.title.h > 0) {
    const std::string title_key = "__title_" + candidate.id + "@" + std::to_string(version);
    const double s = observe_text_size(run.state.text_sizes, title_key, candidate.title.h, candidate.title.h);
    if (s > 0) {
      // Half the height difference goes to the top edge, which keeps the title centred: a height
      // of 0.06 settled to 0.05 moves y down by 0.005.
      candidate.title.y += (candidate.title.h - s) * 0.5;
      candidate.title.h = s;
    }
  }
}

// Every area's line is dropped before the first screen shows.
void first_showing(PassRun& run) {
  auto& context = *run.engine.setup.context;
  run.state.last_read = context.clocks.steady();
  run.state.last_seen_same.reset();
  const Instant now = context.clocks.steady();
  for (auto& [id, area] : run.state.areas) {
    // The job needs the line's id, so it goes out before line_id is cleared, and no lock on the
    // numbers is held during the send.
    if (area.line_id != 0) (void)run.engine.covers.send(CoverJob{CoverJob::Gone{id, now, area.line_id}});
    area.sent_read_time.reset();
    area.sent_text.clear();
    area.sent_lines.clear();
    area.last_text.clear();
    area.last_lines.clear();
    area.line_id = 0;
    // A new number for the area means that no job sent earlier carries its latest number.
    const std::uint64_t number = ++run.state.job_counter;
    base::MutexLock lock(run.engine.latest->m);
    run.engine.latest->numbers[id] = number;
  }
  (void)run.engine.covers.send(CoverJob{CoverJob::Reset{run.state.job_counter}});
}

void send_reason(PassRun& run, const screens::ScreenLayout& candidate) {
  // The old reason is emptied before anything else, so it does not stand beside the new screen
  // while its translation is awaited, or when the new screen has no reason.
  run.engine.setup.shared->screen_reason.set(json::Value(json::Array{}));
  if (candidate.reason_en.empty()) return;
  const std::uint64_t number = ++run.state.job_counter;
  {
    // The number is in place before the job goes out, and the lock ends with the block, so it is
    // not held during the send.
    base::MutexLock lock(run.engine.latest->m);
    run.engine.latest->numbers["__screen_reason"] = number;
  }
  TranslateJob job;
  job.area = "__screen_reason";
  job.text = candidate.reason_en;
  job.read_at = run.engine.setup.context->clocks.steady();
  job.number = number;
  (void)run.engine.translate.send(std::move(job));
}

}  // namespace

bool similar_menu_text(std::string_view a, std::string_view b) {
  if (!ascii_text(a) || !ascii_text(b)) return ocr::similar_text(a, b);
  // ASCII: lower-casing keeps one byte a character, so the rules of ocr::similar_text run on the bytes. The edit
  // distance is worked out only within `most` cells of the diagonal (a path leaving that band already costs more
  // than `most`) and given up once a whole row exceeds it.
  if (a.empty() || b.empty()) return false;
  const std::size_t m = std::max(a.size(), b.size());
  const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  // A difference of 15 % or more is refused: for lengths 20 and 17, 3 * 20 is not below 20 * 3.
  // What passes has a difference of at most `most`, so the final cell lies inside the band.
  if (!(diff * 20 < m * 3)) return false;
  // Rounded down: up to 6 characters allow no edit, 7 allow one (1 - 1/7 is about 0.857) and 20
  // allow three. Three edits in 20 give just 0.85, which the last line still refuses.
  const std::size_t most = m * 3 / 20, over = most + 1;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Every edit changes the count of at most one character up and one down, so the distance is at least the larger of
  // the surplus and the shortfall of character counts (counted in 32 bins, which only lowers that bound).
  {
    std::array<int, 32> counts{};
    for (char c : a) ++counts[static_cast<unsigned char>(lower(c)) & 31];
    for (char c : b) --counts[static_cast<unsigned char>(lower(c)) & 31];
    std::size_t surplus = 0, shortfall = 0;
    for (int n : counts) (n > 0 ? surplus : shortfall) += static_cast<std::size_t>(n > 0 ? n : -n);
    // For "abcdefgh" and "abcdefxy" the surplus is 2 (g, h) and the shortfall 2 (x, y), while
    // `most` is 1, so the pair is refused without working out a row.
    if (std::max(surplus, shortfall) > most) return false;
  }
  const std::size_t na = a.size(), nb = b.size();
  thread_local std::vector<std::size_t> prev, cur;
  // The buffers keep their memory between calls on a thread, and assign wipes the values left by
  // the last call. The cells are 0 to nb plus one more, because the wall at hi + 1 can fall on nb
  // + 1.
  prev.assign(nb + 2, over);
  cur.assign(nb + 2, over);
  // Making j characters out of none costs j edits; cells beyond `most` keep the value `over`.
  for (std::size_t j = 0; j <= std::min(nb, most); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= na; ++i) {
    const std::size_t lo = i > most ? i - most : 0, hi = std::min(nb, i + most);
    std::size_t least = over;
    if (lo == 0) {
      cur[0] = std::min(i, over);
      least = cur[0];
    } else {
      // After the swaps cur holds the row before last, so the cell left of the band must be
      // overwritten before cur[j - 1] reads it.
      cur[lo - 1] = over;
    }
    const char ca = lower(a[i - 1]);
    for (std::size_t j = std::max<std::size_t>(lo, 1); j <= hi; ++j) {
      const std::size_t v = std::min({prev[j - 1] + (ca == lower(b[j - 1]) ? 0 : 1), prev[j] + 1, cur[j - 1] + 1});
      cur[j] = std::min(v, over);
      least = std::min(least, cur[j]);
    }
    // The wall on the right: the next row's band reaches one cell further and reads this one as
    // prev[j].
    cur[hi + 1] = over;
    // Values along a path never fall, so once the whole row is above the limit no later row can
    // come back under it.
    if (least > most) return false;
    std::swap(prev, cur);
  }
  return 1.0 - static_cast<double>(prev[nb]) / static_cast<double>(m) > 0.85;
}

MemoryLookup memory_callback(std::shared_ptr<memory::MemoryContext> memory) {
  // The closure owns a share of the memory and so keeps it alive. The lock is taken for each call
  // and not held between calls.
  return [memory = std::move(memory)](const std::string& en) -> std::optional<std::string> {
    auto m = memory->lock();
    auto answer = joined_lookup(*m, en);
    // A blank answer or one that loses a fixed term is reported as none, which leaves the caller
    // free to request the text.
    if (!answer || is_space_only(*answer) || !translate::keeps_fixed_terms(en, *answer)) return std::nullopt;
    return answer;
  };
}

void send_menu_job(PassRun& run, const std::string& en) {
  ++run.state.job_counter;
  TranslateJob job;
  job.area = "__menu";
  job.text = en;
  job.read_at = run.engine.setup.context->clocks.steady();
  // Unlike the reason's number, this one is not stored in latest->numbers: many texts share the
  // "__menu" area at once, and none of them replaces another.
  job.number = run.state.job_counter;
  (void)run.engine.translate.send(std::move(job));
}

std::function<void(const std::string&)> request_callback(PassRun& run) {
  // The pass is captured by reference, so the callback must not outlive it.
  return [&run](const std::string& en) {
    if (!run.state.requested.insert(en).second) return;
    send_menu_job(run, en);
  };
}

bool read_help_box(screens::ScreenLayout& layout, const MenuMap& translations, const MemoryLookup& lookup,
                   const std::function<void(const std::string&)>& request) {
  LayoutTextContext context{translations, lookup, request};
  translate_layout_texts(layout, [&](const std::string& en) { return collapse_spaces(context, en); });
  return context.pending;
}

void translate_menu_items(PassRun& run, screens::ScreenLayout& layout) {
  if (layout.menu.empty()) return;
  std::vector<std::array<double, 4>> rects;
  for (const auto& item : layout.menu) {
    if (item.private_) rects.push_back({item.rect.x, item.rect.y, item.rect.w, item.rect.h});
  }
  // The private items' places are published and the items then dropped before the loop, so their
  // texts reach neither the translation sources nor a job.
  run.engine.setup.shared->private_rects.set(std::move(rects));
  std::erase_if(layout.menu, [](const screens::MenuText& t) { return t.private_; });

  auto& context = *run.engine.setup.context;
  const std::string& lang = run.settings.target_lang;
  MenuSearch search;
  for (auto& item : layout.menu) {
    if (!item.name.empty()) item.name = context.seams.speakers->name_in_lang(lang, item.name);
    if (item.fixed) {
      if (item.ar.empty()) item.ar = item.en;
      continue;
    }
    // The known words are tried for items, headings and texts under four words, without a speaker:
    // "Main menu" qualifies as plain text, "Return to main menu" does not. A text starting with
    // "<" is left to translate_item, which puts the brackets back.
    if (item.name.empty() && (item.item || item.heading || word_count(item.en) < 4)) {
      const std::string t = std::string(text::trim(item.en));
      if (t.empty() || t.front() != '<') {
        if (auto word = context.seams.screens->closest_known_word(item.en)) {
          // The text is replaced as well as the translation, so a misread letter does not get into
          // carry_over's comparison or the cache.
          item.en = std::move(word->first);
          item.ar = std::move(word->second);
          continue;
        }
      }
    }
    translate_item(run, item, search);
  }
  // Carrying over comes first, so that the cache compares and remembers the menu with the kept
  // translations in it.
  carry_over(run, layout);
  menu_cache(run, layout);
}

void show_screen(PassRun& run, screens::ScreenLayout layout) {
  auto& setup = run.engine.setup;
  // A copy of the menu translations first, so that their lock is never held while the memory's is taken.
  const MenuMap translations =
      setup.shared->menu_translations.with([](const capture::MenuTranslations& t) { return t.texts; });
  // The texts are filled in before the comparison with the shown screen, so an answer that has
  // arrived since makes an otherwise equal layout count as changed.
  run.state.texts_pending = read_help_box(layout, translations, memory_callback(setup.memory), request_callback(run));

  screens::ScreenLayout candidate = std::move(layout);
  learn_sizes(run, candidate);
  auto& shown = run.state.shown_screen;
  bool reason_changed = true;
  if (!shown) {
    // Clearing the areas before the reason is sent gives the reason job a higher number than the
    // one in the Reset job.
    first_showing(run);
  } else {
    if (candidate == *shown) return;
    reason_changed = shown->reason_en != candidate.reason_en;
  }
  if (reason_changed) send_reason(run, candidate);
  setup.shared->screen_layout.set(screens::layout_to_value(candidate));
  setup.sink->emit("screen", screens::layout_to_value(candidate));
  setup.shared->screen_shown = true;
  // This comes last because the move empties candidate, which the store and the sink still need
  // above.
  shown = std::move(candidate);
}

void show_new_screen(PassRun& run) {
  if (!run.candidate) return;
  // The candidate is taken out of the pass, so a second call in the same pass does nothing.
  screens::ScreenLayout layout = std::move(*run.candidate);
  run.candidate.reset();
  translate_menu_items(run, layout);
  show_screen(run, std::move(layout));
}

void emit_buttons(const EngineSetup& setup, const screens::ScreenLayout* layout) {
  std::optional<json::Value> value;
  if (layout) value = screens::layout_to_value(*layout);
  setup.shared->buttons.set(value);
  setup.shared->buttons_shown = value.has_value();
  // The value is moved only now, after the store has had its copy and the flag has been set.
  setup.sink->emit("buttons", value ? std::move(*value) : json::Value());
}

namespace {

bool names_a_page(const std::optional<json::Value>& answer) {
  if (!answer || answer->is_null()) return false;
  // An answer that is not a bool, such as a string, counts as present; a missing answer, null and
  // false do not.
  return answer->as_bool().value_or(true);
}

bool lacks_translation(const screens::ScreenLayout& l) {
  // A translation equal to the text counts as lacking, so such a button is looked up again in each
  // pass that finds the bar unchanged; the requested set keeps this from sending more jobs.
  return std::any_of(l.buttons.begin(), l.buttons.end(),
                     [](const screens::Button& b) { return b.ar.empty() || b.ar == b.en; });
}

std::string debug_buttons(const screens::ScreenLayout& l) {
  std::string out = "[";
  for (std::size_t i = 0; i < l.buttons.size(); ++i) {
    if (i != 0) out += ", ";
    out += "(" + text::quote(l.buttons[i].en) + ", " + text::quote(l.buttons[i].ar) + ")";
  }
  return out + "]";
}

}  // namespace

// Finds which alongside page is present, then keeps, refreshes, replaces or drops the held bar,
// and last brings what is published into line with it. The page's answer identifies the bar: the
// same page with an equal answer is the same bar, anything else is read anew. The buttons lock is
// held from the page check to the end.
void buttons_step(PassRun& run) {
  auto& setup = run.engine.setup;
  auto& context = *setup.context;
  const auto& shown = run.state.shown_screen;
  const bool own_buttons = shown && !shown->buttons.empty();
  const MenuMap translations =
      setup.shared->menu_translations.with([](const capture::MenuTranslations& t) { return t.texts; });
  const MemoryLookup lookup = memory_callback(setup.memory);
  const auto request = request_callback(run);
  const auto translate = [&](screens::ScreenLayout& l) { (void)read_help_box(l, translations, lookup, request); };

  std::vector<std::string> pages;
  PageScripts* script = run.state.page_scripts.get();
  if (script) {
    for (const auto& page : script->pages()) {
      if (page.alongside && script->page_enabled(run.settings.profile_opts, page)) pages.push_back(page.id);
    }
  }

  base::MutexLock lock(context.buttons.lock);
  auto& held = context.buttons.held;
  if (pages.empty()) {
    // The exchange empties held and tells whether there was a bar, so its end is emitted once.
    // Without a script pages is empty too, so this return guards the script pointer used below.
    if (std::exchange(held, std::nullopt)) emit_buttons(setup, nullptr);
    return;
  }

  std::vector<std::string> order;
  // The held page is asked first, so the bar does not jump between two pages that are present
  // together: with pages a, b, c and b held the order is b, a, c.
  if (held && std::find(pages.begin(), pages.end(), held->page) != pages.end()) order.push_back(held->page);
  for (const auto& p : pages) {
    if (order.empty() || p != order.front()) order.push_back(p);
  }
  std::optional<std::pair<std::string, json::Value>> present;
  for (const auto& p : order) {
    auto answer = script->page_present(p, run.frame, run.recogniser);
    if (names_a_page(answer)) {
      present.emplace(p, std::move(*answer));
      break;
    }
  }
  const Instant now = context.clocks.steady();

  if (!present) {
    if (held) {
      // The clock starts at the first pass without the page, and the bar goes once 350 ms have
      // passed; a shorter gap leaves it standing. Finding the same answer again clears the clock.
      if (!held->missing_since) held->missing_since = now;
      if (now - *held->missing_since >= kButtonsMissing) {
        held.reset();
        emit_buttons(setup, nullptr);
      }
    }
  } else if (held && held->page == present->first && held->answer == present->second) {
    held->missing_since.reset();
    if (!held->reread_done && now - held->read_at >= kButtonsReread) {
      // Set before the reading, so the timed reread is tried once per bar even when it gives no
      // layout; the bar then stays as it was.
      held->reread_done = true;
      if (auto l = read_with_answer(run, *script, held->page, present->second)) {
        translate(*l);
        if (!(*l == held->layout)) {
          held->layout = std::move(*l);
          if (!own_buttons) emit_buttons(setup, &held->layout);
        }
      }
    }
    if (lacks_translation(held->layout)) {
      screens::ScreenLayout copy = held->layout;
      // A copy is translated, so that answers which came in since are emitted only when they
      // change something.
      translate(copy);
      if (!(copy == held->layout)) {
        held->layout = std::move(copy);
        if (!own_buttons) emit_buttons(setup, &held->layout);
      }
    }
  } else {
    // An answer that keeps changing is read at most every 300 ms while a bar is held, and the old
    // bar stays meanwhile. With no bar held nothing is too soon.
    const bool too_soon = held && now - held->read_at < kButtonsReadGap;
    const bool recent_miss = [&] {
      ButtonsMissMemory& memory = context.buttons_miss;
      base::MutexLock miss_lock(memory.lock);
      // Only the answer that gave no layout has to wait; a different one is read at once. The miss
      // lock is taken inside the buttons lock, an order that other users of both must keep.
      return memory.miss && memory.miss->first == present->second && now - memory.miss->second < kButtonsMissWait;
    }();
    if (!too_soon && !recent_miss) {
      auto l = read_with_answer(run, *script, present->first, present->second);
      if (!l) {
        {
          base::MutexLock miss_lock(context.buttons_miss.lock);
          context.buttons_miss.miss.emplace(present->second, now);
        }
        if (std::exchange(held, std::nullopt)) emit_buttons(setup, nullptr);
        return;
      }
      translate(*l);
      if (context.debug.debug && context.debug.line) {
        context.debug.line("[page] alongside " + present->first + ": " + debug_buttons(*l));
      }
      // A bar read anew starts without a missing time and with its one timed reread still to come.
      held = KeptButtons{std::move(*l), present->first, present->second, now, std::nullopt, false};
    }
  }

  // Showing.
  if (!held || own_buttons) {
    // The bar is only hidden here; held stays, so it can come back without a new reading once the
    // screen's own buttons are gone.
    if (setup.shared->buttons_shown) emit_buttons(setup, nullptr);
  } else if (!setup.shared->buttons_shown) {
    emit_buttons(setup, &held->layout);
  } else {
    // A bar replaced by a new reading above has not been emitted yet; comparing it with the last
    // published value sends it once and keeps an unchanged bar quiet.
    const json::Value value = screens::layout_to_value(held->layout);
    const bool same = setup.shared->buttons.with([&](const std::optional<json::Value>& last) {
      return last && *last == value;
    });
    if (!same) emit_buttons(setup, &held->layout);
  }
}

}  // namespace engine
