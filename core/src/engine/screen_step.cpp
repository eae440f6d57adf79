/*
 * Decides in each pass whether the shown screen stands, is read again or is cleared, and looks for
 * another page of the game's script when none is shown. What it reads is left in run.candidate for
 * the showing step. ScreenStep::run loads the script, works out the enabled pages, checks the
 * shown screen and then searches, each step relying on the one before. The times in PassState
 * carry the pacing between passes, and last_read is sometimes set into the past to bring a menu's
 * next reading forward. The functions at the end are the ways of reading a page and the menu cache
 * lookup, used by the showing step as well.
 */
#include "engine/screen_step.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/covers.h"
#include "ocr/engines.h"
#include "text/text.h"

namespace engine {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kMenu = "menu";
// Within this many whole seconds of the last read, a menu is read again only for a reason.
constexpr std::int64_t kMenuQuietSeconds = 3;
constexpr auto kMenuRereadGap = seconds(1);
// Setting the last read this far back brings the next menu read forward (against the 3 s rule, in whole seconds).
constexpr auto kRetryAtOnce = seconds(10);
constexpr auto kRetrySoon = milliseconds(2800);
constexpr auto kRetryLater = milliseconds(2500);

const screens::Rect kWholeFrame{0.0, 0.0, 1.0, 1.0};

screens::FrameView view_of(const capture::CapturedFrame& frame) { return {frame.pixels, frame.w, frame.h}; }

milliseconds ms(std::uint64_t count) {
  // A count beyond the signed range would turn negative in the cast and make the wait end at once,
  // so it is cut to the largest duration first.
  return milliseconds(std::int64_t(std::min<std::uint64_t>(count, std::uint64_t(milliseconds::max().count()))));
}

// Only a real false counts; null or any other value goes on to a reading.
bool is_false(const json::Value& v) { return v.is_bool() && !*v.as_bool(); }

// One run of the step over the pass.
class ScreenStep {
 public:
  explicit ScreenStep(PassRun& run)
      : run_(run),
        state_(run.state),
        context_(*run.engine.setup.context),
        host_(*context_.seams.page_scripts),
        screens_(*context_.seams.screens),
        frame_(view_of(run.frame)),
        now_(context_.clocks.steady()) {}

  void run() {
    load_script();
    take_choices();
    bool search = !state_.shown_screen;
    if (state_.shown_screen) search = check_shown();
    // The list is filled only with a script loaded, so a non-empty one lets find_page use the
    // script without testing the pointer. A page found gone in check_shown can be followed by
    // another in the same pass.
    if (search && !state_.shown_screen && !enabled_.empty()) find_page();
  }

 private:
  // A. The game's script: reloaded at once when the game or the installed scripts changed; after a failed load,
  // retried while its downloaded file is there, a few times and not too often.
  void load_script() {
    // Read before the load and stored with it: if the generation moves on meanwhile, the next pass
    // sees a difference and loads again.
    const std::uint64_t generation = host_.generation();
    const bool reload = run_.game != state_.last_game || generation != state_.last_script_generation;
    if (reload) {
      load(0, generation);
    } else if (!state_.page_scripts && state_.script_load_attempts < kScriptLoadAttempts &&
               now_ - state_.last_script_load >= kScriptRetry && downloaded_file_exists()) {
      load(state_.script_load_attempts + 1, generation);
    }
  }

  bool downloaded_file_exists() const {
    const auto paths = host_.script_paths(run_.engine.setup.paths.data_dir, run_.game);
    std::error_code ec;
    // With the error code, a file that cannot be examined counts as absent instead of throwing.
    return paths && std::filesystem::exists(paths->first, ec);
  }

  void load(std::uint32_t attempts, std::uint64_t generation) {
    state_.script_load_attempts = attempts;
    state_.last_script_load = now_;
    // The remembered menus were read by the script being replaced, so they go with it.
    state_.menu_cache.clear();
    state_.page_scripts = host_.load_script(run_.game, run_.engine.setup.paths.data_dir);
    // Recorded even when the load gave no script; otherwise each pass would load again at once
    // instead of going through the limited retries.
    state_.last_game = run_.game;
    state_.last_script_generation = generation;
    if (context_.debug.debug && context_.debug.line && state_.page_scripts) {
      // page ids come from a downloaded file: quoted, control characters escaped
      std::string ids;
      for (const ScriptPage& page : state_.page_scripts->pages()) {
        if (!ids.empty()) ids += ", ";
        ids += text::quote(page.id);
      }
      context_.debug.line("[pages] " + run_.game + " script (" + state_.page_scripts->source() + "): [" + ids + "]");
    }
  }

  // B. The per-page recognisers, the enabled pages in the script's order and the option switches.
  void take_choices() {
    // Set before any page is asked, and also when there is no script.
    ocr::set_page_recognizers(run_.settings.readers);
    if (!state_.page_scripts) return;
    for (const ScriptPage& page : state_.page_scripts->pages()) {
      if (state_.page_scripts->page_enabled(run_.settings.profile_opts, page)) enabled_.push_back(page.id);
    }
    state_.page_scripts->publish_switch_states(run_.settings.profile_opts);
  }

  bool enabled(std::string_view page) const {
    return std::find(enabled_.begin(), enabled_.end(), page) != enabled_.end();
  }

  void clear() {
    clear_screen(*run_.engine.setup.sink, *run_.engine.setup.shared, *run_.engine.latest, state_.shown_screen);
  }

  // C. The shown screen; true when another page may be looked for in this pass.
  bool check_shown() {
    PageScripts* script = state_.page_scripts.get();
    // Copied, because clearing the shown screen would take the original away while the id is still
    // needed.
    const std::string id = state_.shown_screen->id;
    std::optional<ScriptPage> page = script ? script->find_page(id) : std::nullopt;
    const bool gone = !page || !enabled(id);
    if (gone) clear();
    if (enabled_.empty()) {
      if (state_.shown_screen) clear();
      return false;
    }
    // Only a page that is gone from the script or switched off lets the search go on in this pass;
    // after a clear in the checks below it waits for the next one.
    if (gone) return true;
    if (state_.shown_screen->follow == kMenu) {
      if (!script->has_page(id)) {
        clear();
      } else {
        check_menu(*script, *page);
      }
      return false;
    }
    check_page(*script, *page);
    return false;
  }

  // C.5: a plain page.
  void check_page(PageScripts& script, const ScriptPage& page) {
    const screens::ScreenLayout& shown = *state_.shown_screen;
    const auto same = script.call_same(page.id, run_.frame, run_.recogniser, shown);
    // No answer from the script counts as a screen that no longer stands.
    const bool still = same && *same;
    // Without hold and reread times there is nothing to wait for: a screen that changed is read
    // again at once, or cleared if that gives no layout.
    if (page.hold_ms == 0 && page.reread_ms == 0) {
      if (still) return;
      std::optional<screens::ScreenLayout> layout;
      if (auto answer = script.page_present(page.id, run_.frame, run_.recogniser)) {
        layout = read_with_answer(run_, script, page.id, *answer);
      }
      if (layout) {
        run_.candidate = std::move(layout);
      } else {
        clear();
      }
      return;
    }
    if (still) {
      state_.last_seen_same = now_;
      if (page.reread_ms != 0 && now_ - state_.last_read >= ms(page.reread_ms)) {
        // Moved before the reading, so a failed attempt also waits the full interval.
        state_.last_read = now_;
        if (auto answer = script.page_present(page.id, run_.frame, run_.recogniser)) {
          if (auto layout = read_with_answer(run_, script, page.id, *answer)) {
            screens_.layout_changed(*layout, shown);
            run_.candidate = std::move(layout);
          }
        }
      }
      return;
    }
    if (!state_.last_seen_same) state_.last_seen_same = now_;
    // With a hold of 500 ms, a screen last seen at 0 still stands at 400 ms and goes at 600 ms. A
    // dark frame ends it without waiting if the page asks for that.
    if ((page.end_when_dark && screens_.frame_is_dark(frame_)) || now_ - *state_.last_seen_same > ms(page.hold_ms)) {
      clear();
      state_.last_seen_same.reset();
    }
  }

  bool text_moved(const screens::MenuText& text) { return !screens_.region_matches(frame_, text.rect, text.sample); }
  bool label_moved(const screens::Label& label) {
    return !screens_.region_matches(frame_, label.rect, label.sample);
  }

  // A copy of the shown menu without the menu texts (only those that are not items, with `items_stay`) whose regions
  // no longer show what they showed.
  screens::ScreenLayout trimmed(const screens::ScreenLayout& shown, bool items_stay) {
    screens::ScreenLayout copy = shown;
    // With items_stay the items are kept without looking at their regions.
    std::erase_if(copy.menu, [&](const screens::MenuText& t) { return !(items_stay && t.item) && text_moved(t); });
    return copy;
  }

  // C.4: a menu screen, watched region by region.
  void check_menu(PageScripts& script, const ScriptPage& page) {
    const screens::ScreenLayout& shown = *state_.shown_screen;
    const screens::Rect content = shown.content_rect.value_or(kWholeFrame);
    const screens::Rect bar = shown.buttons_rect.value_or(screens::Rect{});

    const auto label_moved_any = [&] {
      return std::any_of(shown.labels.begin(), shown.labels.end(), [&](const auto& l) { return label_moved(l); });
    };
    const bool structure = std::any_of(shown.menu.begin(), shown.menu.end(),
                                       [&](const auto& t) { return text_moved(t); }) ||
                           label_moved_any() || !screens_.region_matches(frame_, bar, shown.buttons_sample);
    // A true answer is used here as "the content has changed", as it is in menu_cache and
    // find_menu_cache_entry.
    const bool content_changed = screens_.region_same(frame_, content, shown.content_sample);
    // Whole seconds, rounded down, so 2.9 s still counts as 2 and lies inside the quiet time.
    const std::int64_t since_read = std::chrono::duration_cast<seconds>(now_ - state_.last_read).count();
    bool reread_due = true;
    if (since_read < kMenuQuietSeconds && !structure && content_changed) {
      // When only the content moves, as in an animated menu, rereads are held to one a second;
      // changed texts, labels or buttons are not slowed by this.
      reread_due = now_ - state_.last_menu_reread >= kMenuRereadGap;
    }
    // Must equal the key built in menu_cache, including the empty part when no label is selected.
    std::string key = shown.id + "/";
    for (const screens::Label& label : shown.labels) {
      if (label.selected) {
        key += label.en;
        break;
      }
    }
    const MenuCacheEntry* remembered = nullptr;
    if (structure || content_changed) {
      remembered = find_menu_cache_entry(run_, key, content);
      // An entry with the picture already on the shown screen would bring back nothing new, so a
      // reading is preferred.
      if (remembered && remembered->picture == shown.content_sample) remembered = nullptr;
    }

    const auto same = script.call_same(page.id, run_.frame, run_.recogniser, shown);
    if (!same || !*same) {
      if (page.hold_ms != 0) {
        if (!state_.last_seen_same) state_.last_seen_same = now_;
        // During the hold the pass ends without a candidate and the shown screen stays; it is
        // cleared only once the hold is exceeded.
        if (now_ - *state_.last_seen_same <= ms(page.hold_ms)) return;
      }
      clear();
      state_.last_seen_same.reset();
      return;
    }

    state_.last_seen_same.reset();
    const auto read_again = [&](bool from_present) {
      // Both times are set before reading, so a failed attempt counts too; the callers then set
      // last_read back to choose when to try again.
      state_.last_read = now_;
      state_.last_menu_reread = now_;
      return from_present ? present_then_read(run_, script, page.id)
                          : reread_or_read(run_, script, shown, page.hold_ms);
    };
    if (remembered) {
      // The page was seen before, so its items are shown without a reading. The picture goes along
      // with them, or the next pass would find the content changed again.
      screens::ScreenLayout copy = shown;
      copy.menu = remembered->items;
      copy.content_sample = remembered->picture;
      run_.candidate = std::move(copy);
      state_.last_read = now_;
    } else if (since_read < kMenuQuietSeconds && structure) {
      if (label_moved_any()) {
        // A label that moved suggests another part of the menu, so the stale texts go at once, and
        // last_read set 10 s back has the next pass do the reading.
        run_.candidate = trimmed(shown, false);
        state_.last_read = now_ - kRetryAtOnce;
      } else if (auto layout = read_again(false)) {
        run_.candidate = std::move(layout);
      } else {
        // The reading failed, so the items stay and only other texts whose regions changed are
        // removed, with a new attempt due 0.2 s later.
        run_.candidate = trimmed(shown, true);
        state_.last_read = now_ - kRetrySoon;
      }
    } else if ((structure || content_changed || since_read >= kMenuQuietSeconds) && reread_due) {
      // After a label moved the page must first prove present again; otherwise the script's own
      // reread is enough.
      if (auto layout = read_again(label_moved_any())) {
        run_.candidate = std::move(layout);
      } else {
        state_.last_read = now_ - kRetryLater;
      }
    } else {
      const bool untranslated = std::any_of(shown.menu.begin(), shown.menu.end(),
                                            [](const screens::MenuText& t) { return t.ar.empty(); });
      // The unchanged screen is handed on so that its texts go through the translation sources
      // again; show_screen drops it if nothing new was found.
      if (untranslated || state_.texts_pending) run_.candidate = shown;
    }
  }

  // D. The first enabled page that is present and reads as a layout.
  void find_page() {
    PageScripts& script = *state_.page_scripts;
    for (const std::string& id : enabled_) {
      auto answer = script.page_present(id, run_.frame, run_.recogniser);
      if (!answer || is_false(*answer)) continue;
      // A page that is present but gives no layout does not end the search; the next enabled page
      // is tried.
      if (auto layout = read_with_answer(run_, script, id, *answer)) {
        run_.candidate = std::move(layout);
        return;
      }
    }
  }

  PassRun& run_;
  PassState& state_;
  // Members are initialised in the order declared, and host_, screens_ and now_ are drawn from
  // context_, so it must stay ahead of them.
  EngineContext& context_;
  PageScriptHost& host_;
  ScreensModule& screens_;
  screens::FrameView frame_;
  Instant now_;
  std::vector<std::string> enabled_;  // the enabled pages, in the script's order
};

}  // namespace

void recognise_shown_screen(PassRun& run) { ScreenStep(run).run(); }

// Calls the "ended" function of the page seen last, if it has one, as soon as the current page
// differs or there is none. A candidate counts as the current page while no screen is shown.
void tell_ended_page(PassRun& run) {
  PassState& state = run.state;
  std::optional<std::string> current;
  if (state.shown_screen) {
    current = state.shown_screen->id;
  } else if (run.candidate) {
    current = run.candidate->id;
  }
  if (state.last_page && state.last_page != current && state.page_scripts &&
      state.page_scripts->page_has_function(*state.last_page, "ended")) {
    (void)state.page_scripts->call_page_function(*state.last_page, "ended", run.frame, nullptr, json::Value());
  }
  state.last_page = std::move(current);
}

// Takes the answer of an earlier presence test, so the page is not tested twice. The reading uses
// the recogniser chosen for the page, while the presence tests use that of the pass.
std::optional<screens::ScreenLayout> read_with_answer(PassRun& run, PageScripts& script, std::string_view page,
                                                      const json::Value& answer) {
  const PageScriptHost& host = *run.engine.setup.context->seams.page_scripts;
  return script.read_page(page, run.frame, host.recognizer_for_page(script, page, run.recogniser), answer);
}

std::optional<screens::ScreenLayout> present_then_read(PassRun& run, PageScripts& script, std::string_view page) {
  auto answer = script.page_present(page, run.frame, run.recogniser);
  if (!answer || is_false(*answer)) return std::nullopt;
  return read_with_answer(run, script, page, *answer);
}

std::optional<screens::ScreenLayout> reread_or_read(PassRun& run, PageScripts& script,
                                                    const screens::ScreenLayout& shown, std::uint64_t hold_ms) {
  EngineContext& context = *run.engine.setup.context;
  std::optional<screens::ScreenLayout> layout;
  if (script.page_has_function(shown.id, "reread")) {
    const auto* recogniser = context.seams.page_scripts->recognizer_for_page(script, shown.id, run.recogniser);
    layout = script.reread_page(shown.id, run.frame, recogniser, shown);
  } else {
    layout = present_then_read(run, script, shown.id);
  }
  // Rows are matched with the shown screen only for pages with a hold time, and only when the
  // reading gave a layout.
  if (layout && hold_ms != 0) context.seams.screens->match_rows(view_of(run.frame), *layout, shown);
  return layout;
}

// Gives the first entry, oldest first, with this key whose picture the content area still shows;
// an entry without a picture matches by key alone. The pointer leads into run.state.menu_cache and
// is good only until the cache is added to, trimmed or cleared.
const MenuCacheEntry* find_menu_cache_entry(PassRun& run, std::string_view key, const screens::Rect& content) {
  ScreensModule& screens = *run.engine.setup.context->seams.screens;
  const screens::FrameView frame = view_of(run.frame);
  for (const MenuCacheEntry& entry : run.state.menu_cache) {
    if (entry.key != key) continue;
    if (entry.picture.empty() || !screens.region_same(frame, content, entry.picture)) return &entry;
  }
  return nullptr;
}

}  // namespace engine
