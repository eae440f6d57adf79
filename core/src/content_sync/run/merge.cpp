/*
 * Applies partial JSON documents to typed settings records. Areas, styles and timing make a round
 * trip: the record is written as JSON, the members it already has are overwritten from the patch,
 * and the result is read back, so a patch that does not read leaves the record as it was.
 * merge_layout runs this on one game's built-in profile through merge_profile, and a version per
 * game keeps an old document from being merged twice. apply_games_layout prepares the ground for
 * it, since a profile must exist before a layout can be merged into it.
 */
#include "content_sync/run/merge.h"

#include "config/access.h"
#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "config/repair.h"
#include "config/sections.h"
#include "content_sync/layouts.h"
#include "ocr/word_lists.h"

namespace content_sync {

namespace {

// A missing member, or a member of a value that is not an object, reads as one shared null, so
// lookups can be chained without checks: for a document without "words", member(member(doc,
// "words"), language) is null and the lists made from it are empty. The result may point into `v`
// and must not outlive it.
const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr ? *m : kNull;
}

screens::WordList word_list(const json::Value& v) {
  screens::WordList out;
  for (auto& [en, tr] : string_pairs(v)) out.push_back({std::move(en), std::move(tr)});
  return out;
}

// The record's JSON form with the patch's known members replaced.
json::Value patched(json::Value form, const json::Value& patch) {
  // Replacement is one level deep: a nested object in the patch takes the place of the record's
  // whole nested object, and a name the record does not write is ignored.
  if (!form.is_object() || !patch.is_object()) return form;
  for (const auto& [name, value] : patch.obj()) {
    if (json::Value* slot = form.find(name)) *slot = value;
  }
  return form;
}

void emit_config(capture::EventSink& events, const config::Config& c) {
  events.emit("config", config::config_to_value(config::redacted_copy(c)));
}

// The runtime lists of a document for one language, read before the settings lock is taken.
struct RuntimeLists {
  screens::WordList menu, buttons, tabs;
  std::vector<phrasebook::Entry> phrases;
  ocr::WordLists word_lists;
};

RuntimeLists runtime_lists(const json::Value& doc, std::string_view language) {
  const json::Value& words = member(member(doc, "words"), language);
  return {word_list(member(words, "menu")), word_list(member(words, "buttons")), word_list(member(words, "tabs")),
          string_pairs(member(member(doc, "phrases"), language)), ocr::read_word_lists(member(doc, "ocr"))};
}

// A section the document lacks arrives here as an empty list and is installed like any other.
// merge_layout calls this with the settings lock held.
void install_runtime_lists(const MergeTargets& to, RuntimeLists lists, std::string_view language,
                           std::string_view game) {
  to.screen_words.install_words(game, language, std::move(lists.menu), std::move(lists.buttons), std::move(lists.tabs));
  to.phrasebook.install(game, language, std::move(lists.phrases));
  ocr::set_word_lists(std::move(lists.word_lists));
}

bool unit_number(const json::Value& v) {
  const auto d = v.as_f64();
  return d && *d >= 0.0 && *d <= 1.0;
}

constexpr std::string_view kPlace[] = {"x", "y", "w", "h"};

// The style patch applied over `base` and repaired; none when it does not read.
std::optional<config::Style> styled(const config::Style& base, const json::Value& patch) {
  auto s = patch_style(base, patch);
  if (s) config::normalize_style(*s);
  return s;
}

// Patches the area that has the element's id, or appends a new one when none has it. `element` is
// a copy because place and style members are taken out of it before patch_area reads it.
void merge_area(config::Profile& profile, json::Value element) {
  const json::Value* id = element.find("id");
  if (id == nullptr || !id->is_string() || id->str().empty()) return;
  const std::string area_id = id->str();
  bool in_range = true;
  for (const auto key : kPlace) {
    const json::Value* v = element.find(key);
    if (v != nullptr && v->is_number() && !unit_number(*v)) in_range = false;
  }
  // One number outside 0 to 1 discards all four place members. With x 0.2 and w 1.5, an existing
  // area keeps its whole place, and a new area fails the check for four numbers further down.
  if (!in_range) {
    for (const auto key : kPlace) element.obj().erase(std::string(key));
  }
  // The style is held back because patched() would put it in place of the area's whole style;
  // styled() applies it member by member instead. A style that is not an object is removed too, so
  // it cannot make the rest of the element unreadable.
  std::optional<json::Value> style_patch;
  if (auto it = element.obj().find("style"); it != element.obj().end()) {
    if (it->second.is_object()) style_patch = std::move(it->second);
    element.obj().erase(it);
  }
  for (config::Area& area : profile.areas) {
    if (area.id != area_id) continue;
    if (auto a = patch_area(area, element)) area = std::move(*a);
    if (style_patch) {
      // An area without a style starts from the profile's as it stands before this document's own
      // style patch, because merge_profile handles the areas first. Afterwards the area holds a
      // full style of its own.
      const config::Style& base = area.style ? *area.style : profile.style;
      if (auto s = styled(base, *style_patch)) area.style = std::move(*s);
    }
    return;
  }
  // Only an id not found above gets here. All four place members must be numbers, so a new area
  // does not quietly take part of its place from default_area.
  for (const auto key : kPlace) {
    const json::Value* v = element.find(key);
    if (v == nullptr || !v->is_number()) return;
  }
  auto added = patch_area(config::default_area(), element);
  if (!added) return;
  if (style_patch) {
    if (auto s = styled(profile.style, *style_patch)) added->style = std::move(*s);
  }
  profile.areas.push_back(std::move(*added));
}

void merge_timing(config::Profile& profile, const json::Value& timing) {
  auto t = config::timing_from_value(patched(config::timing_to_value(profile.timing), timing));
  if (t) profile.timing = *t;
}

// A readable effect replaces the profile's entry of that name as a whole; entries the document
// does not name stay.
void merge_fx(config::Profile& profile, const json::Value& fx) {
  for (const auto& [name, value] : fx.obj()) {
    if (name.empty()) continue;
    if (auto f = config::fx_defaults_from_value(value)) profile.fx[name] = *f;
  }
}

void merge_fonts(config::Profile& profile, const json::Value& fonts) {
  if (const std::string* t = member(fonts, "title_font").as_string()) profile.pages.title_font = *t;
  if (const std::string* t = member(fonts, "text_font").as_string()) profile.pages.text_font = *t;
}

void merge_profile(config::Profile& profile, const json::Value& doc) {
  if (const json::Array* areas = member(doc, "areas").as_array()) {
    for (const json::Value& element : *areas) {
      if (element.is_object()) merge_area(profile, element);
    }
  }
  if (const json::Value& style = member(doc, "style"); style.is_object()) {
    if (auto s = patch_style(profile.style, style)) profile.style = std::move(*s);
  }
  if (const json::Value& timing = member(doc, "timing"); timing.is_object()) merge_timing(profile, timing);
  if (const json::Value& fx = member(doc, "fx"); fx.is_object()) merge_fx(profile, fx);
  merge_fonts(profile, member(doc, "fonts"));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> string_pairs(const json::Value& object) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!object.is_object()) return out;
  for (const auto& [name, value] : object.obj()) {  // the object keeps its members in byte order
    if (value.is_string()) out.emplace_back(name, value.str());
  }
  return out;
}

std::optional<config::Area> patch_area(const config::Area& area, const json::Value& patch) {
  auto a = config::read_area_value(patched(config::area_to_value(area), patch));
  if (!a) return std::nullopt;
  return std::move(*a);
}

std::optional<config::Style> patch_style(const config::Style& style, const json::Value& patch) {
  auto s = config::style_from_value(patched(config::style_to_value(style), patch));
  if (!s) return std::nullopt;
  return std::move(*s);
}

void apply_games_layout(const MergeTargets& to, const Paths& paths, const State& state, const json::Value& document,
                        std::uint32_t version, std::string_view language) {
  // The ids leave the update so that the stored layouts are merged after the lock is released;
  // merge_layout takes the settings lock itself.
  const std::vector<std::string> installed = to.settings.update([&](config::Config& c) {
    auto ids = config::merge_server_games(c, document, version);
    if (!ids.empty()) {
      (void)config::save(c, paths.config);
      emit_config(to.events, c);
    }
    return ids;
  });
  for (const std::string& id : installed) {
    if (auto stored = stored_layout(state, paths.data, id)) {
      merge_layout(to, paths.config, stored->document, stored->version, language, id);
    }
  }
}

void merge_layout(const MergeTargets& to, const std::filesystem::path& config_file, const json::Value& document,
                  std::uint32_t version, std::string_view language, std::string_view game) {
  RuntimeLists lists = runtime_lists(document, language);
  to.settings.update([&](config::Config& c) {
    // Comes before the version check because the live lists must also be replaced on a switch of
    // game, when this version may already be merged into the profile.
    if (game == config::active_game(c) && language == c.target_lang) {
      install_runtime_lists(to, std::move(lists), language, game);
    }
    const auto stored = c.layout_versions.find(std::string(game));
    // A game without an entry counts as version 0. With 3 recorded, a document of version 3 stops
    // here and one of version 4 goes on.
    if (version <= (stored == c.layout_versions.end() ? 0u : stored->second)) return;
    auto profile =
        std::find_if(c.builtins.begin(), c.builtins.end(), [&](const config::Profile& p) { return p.id == game; });
    // Leaves before the version is recorded, so the same document can still be merged once the
    // profile exists.
    if (profile == c.builtins.end()) return;
    merge_profile(*profile, document);
    config::normalize_profile(*profile);
    c.layout_versions[std::string(game)] = version;
    config::normalize(c);
    (void)config::save(c, config_file);
    emit_config(to.events, c);
  });
}

}  // namespace content_sync
