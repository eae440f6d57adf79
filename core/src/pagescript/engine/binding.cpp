/*
 * Adapts the page scripts to the interfaces the engine's pass calls. engine_host makes a host,
 * whose load_script wraps a loaded game in a BoundScripts that owns the scripts; the pass then
 * asks that object about pages, switches and answers. The work itself is done by the free
 * functions of pagescript, which are handed the held scripts, while this code converts page
 * records, null answers and the three-way same answer. One set of screen words is shared by the
 * scripts a host loads.
 */
#include "pagescript/engine/binding.h"

#include <charconv>

#include "pagescript/calls.h"
#include "pagescript/sources.h"
#include "pagescript/switches.h"

namespace pagescript {
namespace {

// The values go in by position, so two of the same type swapped here would still compile.
engine::ScriptPage script_page(const PageInfo& p) {
  return {p.id, p.hold_ms, p.reread_ms, p.end_when_dark, p.alongside};
}

// Several methods share a name with the free function they call. A member name hides a namespace
// one inside the class, so the pagescript:: qualifiers must stay.
class BoundScripts final : public engine::PageScripts {
 public:
  explicit BoundScripts(pagescript::PageScripts scripts) : scripts_(std::move(scripts)) {
    // The loop reads scripts_ and not the parameter, which has already been moved from when the
    // body runs.
    for (const PageInfo& p : scripts_.pages) pages_.push_back(script_page(p));
    // the source text is "built in, version 42" or "downloaded, version 43" (empty after a fallback)
    const std::string_view text = scripts_.source;
    // In "built in, version 42" the mark stands at 8, so the source is "built in" and the number
    // starts at 18, past the mark's ten characters. Without the mark the whole text becomes the
    // source and the version stays 0.
    const auto comma = text.find(", version ");
    source_ = std::string(text.substr(0, comma));
    if (comma != std::string_view::npos) {
      const std::string_view number = text.substr(comma + 10);
      // from_chars leaves version_ at 0 when the text does not start with a digit or the number
      // does not fit.
      std::from_chars(number.data(), number.data() + number.size(), version_);
    }
  }

  const pagescript::PageScripts& scripts() const { return scripts_; }

  const std::vector<engine::ScriptPage>& pages() const override { return pages_; }
  std::string source() const override { return source_; }
  std::uint64_t version() const override { return version_; }

  std::optional<engine::ScriptPage> find_page(std::string_view page) const override {
    auto p = pagescript::find_page(scripts_, page);
    if (!p) return std::nullopt;
    return script_page(*p);
  }
  bool has_page(std::string_view page) const override { return pagescript::has_page(scripts_, page); }
  bool page_has_function(std::string_view page, std::string_view function) const override {
    return pagescript::page_has_function(scripts_, page, function);
  }
  bool page_enabled(const config::ProfileOpts& options, const engine::ScriptPage& page) const override {
    auto info = pagescript::find_page(scripts_, page.id);
    // A page the scripts do not list is still put to pagescript::page_enabled, as a PageInfo with
    // its id and otherwise default values.
    if (!info) {
      info.emplace();
      info->id = page.id;
    }
    return pagescript::page_enabled(scripts_, options, *info);
  }
  void publish_switch_states(const config::ProfileOpts& options) override {
    pagescript::publish_switch_states(scripts_, options);
  }
  std::optional<json::Value> call_page_function(std::string_view page, std::string_view function,
                                                const capture::CapturedFrame& frame,
                                                const ocr::OcrEngines* recogniser,
                                                const json::Value& argument) override {
    json::Value v = pagescript::call_page_function(scripts_, page, function, frame, recogniser, argument);
    // A JSON null becomes no value; other answers, false and empty ones included, pass through.
    if (v.is_null()) return std::nullopt;
    return v;
  }
  std::optional<json::Value> page_present(std::string_view page, const capture::CapturedFrame& frame,
                                          const ocr::OcrEngines* recogniser) override {
    return pagescript::page_present(scripts_, page, frame, recogniser);
  }
  // The pass gives the recogniser it chose with recognizer_for_page; it is used as given.
  std::optional<screens::ScreenLayout> read_page(std::string_view page, const capture::CapturedFrame& frame,
                                                 const ocr::OcrEngines* recogniser,
                                                 const json::Value& argument) override {
    // The answer goes on as it came, null included; result_to_layout decides whether it makes a
    // layout.
    json::Value answer = pagescript::call_page_function(scripts_, page, "read", frame, recogniser, argument);
    return pagescript::result_to_layout(scripts_.pages, page, "read", frame, answer);
  }
  std::optional<screens::ScreenLayout> reread_page(std::string_view page, const capture::CapturedFrame& frame,
                                                   const ocr::OcrEngines* recogniser,
                                                   const screens::ScreenLayout& shown) override {
    json::Value answer = pagescript::call_page_function(scripts_, page, "reread", frame, recogniser,
                                                        pagescript::reread_argument(frame, shown));
    return pagescript::result_to_layout(scripts_.pages, page, "reread", frame, answer);
  }
  base::Result<bool> call_same(std::string_view page, const capture::CapturedFrame& frame,
                               const ocr::OcrEngines* recogniser, const screens::ScreenLayout& shown) override {
    // Numbers other than 1 and 0 become an error instead of false, so the caller can tell a failed
    // question from a plain no.
    switch (pagescript::call_same(scripts_, page, frame, recogniser, shown)) {
      case 1:
        return true;
      case 0:
        return false;
      default:
        return base::Error("the page's same answer is not true or false");
    }
  }
  std::optional<screens::ScreenLayout> result_to_layout(std::string_view page, std::string_view function,
                                                        const capture::CapturedFrame& frame,
                                                        const json::Value& answer) override {
    return pagescript::result_to_layout(scripts_.pages, page, function, frame, answer);
  }

 private:
  pagescript::PageScripts scripts_;
  std::vector<engine::ScriptPage> pages_;
  std::string source_;
  std::uint64_t version_ = 0;
};

class BoundHost final : public engine::PageScriptHost {
 public:
  explicit BoundHost(std::shared_ptr<const screens::ScreenWords> words) : words_(std::move(words)) {}

  std::shared_ptr<engine::PageScripts> load_script(std::string_view game,
                                                   const std::filesystem::path& data_dir) override {
    auto scripts = pagescript::load_script(game, data_dir);
    if (!scripts) return nullptr;
    // The words must be set before the move below: BoundScripts gives its scripts out as const
    // only.
    scripts->words = words_;
    return std::make_shared<BoundScripts>(std::move(*scripts));
  }
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> script_paths(
      const std::filesystem::path& data_dir, std::string_view game) const override {
    // An id that valid_game_id refuses gets no paths, and pagescript::script_paths is not called
    // with it.
    if (!valid_game_id(game)) return std::nullopt;
    return pagescript::script_paths(data_dir, game);
  }
  std::uint64_t generation() const override { return script_generation(); }
  const ocr::OcrEngines* recognizer_for_page(const engine::PageScripts& script, std::string_view page,
                                             const ocr::OcrEngines* recogniser) const override {
    // A script of another class casts to null and has no page list to ask, so the given recogniser
    // comes back unchanged. The null test also guards the dereference of recogniser below.
    const auto* bound = dynamic_cast<const BoundScripts*>(&script);
    if (recogniser == nullptr || bound == nullptr) return recogniser;
    return &pagescript::recognizer_for_page(bound->scripts().pages, page, *recogniser);
  }

 private:
  std::shared_ptr<const screens::ScreenWords> words_;
};

}  // namespace

std::shared_ptr<engine::PageScriptHost> engine_host(std::shared_ptr<const screens::ScreenWords> words) {
  return std::make_shared<BoundHost>(std::move(words));
}

}  // namespace pagescript
