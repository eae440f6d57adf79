/*
 * Binds the engine's screens interface to the screens code. Frame and layout calls go straight to
 * free functions that work on the arguments alone, while word lookups go to a word store shared
 * with whoever made the adapter. stored_layout picks the game and language key in that store. The
 * function called, rather than the method's name, tells what a call does.
 */
#include "engine/seams.h"

#include <utility>

#include "screens/frame_tests.h"
#include "screens/looks.h"
#include "screens/word_store.h"

namespace engine {

namespace {

class ProgramScreens final : public ScreensModule {
 public:
  // The store may be null: selecting a key then does nothing and word lookups give none, while the
  // frame tests work as usual.
  explicit ProgramScreens(std::shared_ptr<screens::ScreenWords> words) : words_(std::move(words)) {}

  void stored_layout(std::string_view game, std::string_view language) override {
    if (words_) words_->select_words_key(game, language);
  }
  bool frame_is_dark(const screens::FrameView& frame) override { return screens::frame_is_dark(frame); }
  screens::Look crop_region(const screens::FrameView& frame, const screens::Rect& rect) override {
    return screens::crop_region(frame, rect);
  }
  bool region_matches(const screens::FrameView& frame, const screens::Rect& rect, const screens::Look& look) override {
    return screens::region_matches(frame, rect, look);
  }
  // True means a difference, since the answer is that of region_changed; don't read it as a second
  // region_matches.
  bool region_same(const screens::FrameView& frame, const screens::Rect& rect, const screens::Look& look) override {
    return screens::region_changed(frame, rect, look);
  }
  void match_rows(const screens::FrameView& frame, screens::ScreenLayout& fresh,
                  const screens::ScreenLayout& shown) override {
    screens::match_rows(frame, fresh, shown);
  }
  void layout_changed(screens::ScreenLayout& fresh, const screens::ScreenLayout& shown) override {
    screens::complete_reread(fresh, shown);
  }
  void page_layout_images(const screens::FrameView& frame, screens::ScreenLayout& layout) override {
    screens::record_looks(frame, layout);
  }
  bool texts_similar(std::string_view a, std::string_view b) override { return screens::texts_similar(a, b); }
  std::optional<std::string> read_layout_items(std::string_view text) override {
    return words_ ? words_->menu_word(text) : std::nullopt;
  }
  std::optional<std::pair<std::string, std::string>> closest_known_word(std::string_view text) override {
    if (!words_) return std::nullopt;
    auto pair = words_->closest_known_word(text);
    if (!pair) return std::nullopt;
    // The order is fixed by the interface's plain pair: `en` first, `tr` second.
    return std::pair{pair->en, pair->tr};
  }
  std::optional<std::string> layout_from_page(std::string_view text) override {
    return words_ ? words_->button_word(text) : std::nullopt;
  }

 private:
  std::shared_ptr<screens::ScreenWords> words_;
};

}  // namespace

std::shared_ptr<ScreensModule> screens_module(std::shared_ptr<screens::ScreenWords> words) {
  return std::make_shared<ProgramScreens>(std::move(words));
}

}  // namespace engine
