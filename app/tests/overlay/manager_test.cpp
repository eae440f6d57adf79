#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "overlay/manager.h"

namespace {

using overlay::WindowOp;
using Kind = overlay::WindowOp::Kind;
using capture::ScreenRect;

// The windows as a list of labels; records every batch and can refuse to make a window.
class FakeWindows : public overlay::WindowPort {
 public:
  std::vector<std::string> overlay_labels() override { return {live.begin(), live.end()}; }
  std::vector<std::string> run(const std::vector<WindowOp>& ops) override {
    ++batches;
    last = ops;
    std::vector<std::string> failed;
    for (const WindowOp& op : ops) {
      if (op.kind == Kind::Create) {
        if (refuse.count(op.label)) failed.push_back(op.label);
        else live.insert(op.label);
      }
      if (op.kind == Kind::Destroy) live.erase(op.label);
    }
    return failed;
  }
  // The operations of the last batch on one label, as letters: C create, D destroy, P place, S show, H hide,
  // X exclude on, x exclude off, G geom.
  std::string of(const std::string& label) const {
    std::string s;
    for (const WindowOp& op : last) {
      if (op.label != label) continue;
      const char* k = "CDPSHXG";
      char c = k[static_cast<int>(op.kind)];
      if (op.kind == Kind::Exclude && !op.on) c = 'x';
      s.push_back(c);
    }
    return s;
  }
  const WindowOp* find(const std::string& label, Kind kind) const {
    for (const WindowOp& op : last)
      if (op.label == label && op.kind == kind) return &op;
    return nullptr;
  }

  std::set<std::string> live;
  std::set<std::string> refuse;
  std::vector<WindowOp> last;
  int batches = 0;
};

config::Area area(std::string id, std::string placement = "above") {
  config::Area a;
  a.id = std::move(id);
  a.placement = std::move(placement);
  a.x = 0.1, a.y = 0.5, a.w = 0.3, a.h = 0.1;
  return a;
}

// Settings with one enabled area "talk" placed above its text, and no effects.
std::shared_ptr<capture::SharedSettings> one_area() {
  config::Config c;
  c.areas = {area("talk")};
  c.area_fx.clear();
  c.profile_opts.more.clear();
  return std::make_shared<capture::SharedSettings>(std::move(c));
}

class Cycles : public ::testing::Test {
 protected:
  // One cycle; the batch it handed over is in windows.last (empty when it handed none).
  void cycle() {
    const int before = windows.batches;
    manager.cycle();
    if (windows.batches == before) windows.last.clear();
  }
  void edit(const std::function<void(config::Config&)>& f) { settings->update(f); }

  std::shared_ptr<capture::SharedSettings> settings = one_area();
  std::shared_ptr<capture::CaptureState> cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::optional<ScreenRect> game = ScreenRect{100, 50, 1000, 1000};
  FakeWindows windows;
  overlay::Manager manager{{settings, cap, [this] { return game; }}, windows};
};

TEST_F(Cycles, FirstCycleMakesPlacesTellsAndShowsInThatOrder) {
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "CPGS");
  const WindowOp* place = windows.find("ov-talk", Kind::Place);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->rect, (ScreenRect{200, 150, 300, 400}));  // game origin + overlay_rect
  const WindowOp* geom = windows.find("ov-talk", Kind::Geom);
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(geom->geom, (overlay::OverlayGeom{"above", 1000, 1000, 100, 100}));
  const WindowOp* create = windows.find("ov-talk", Kind::Create);
  EXPECT_EQ(create->area_id, "talk");
  // No whole-picture window is made before it is needed.
  EXPECT_EQ(windows.live, (std::set<std::string>{"ov-talk"}));
}

TEST_F(Cycles, CoverAndRidingAreasTakeTheWholePicture) {
  edit([](config::Config& c) { c.areas = {area("talk", "below"), area("subtitles", "below")}; });
  cycle();
  // "subtitles" rides with its text by default: the whole picture.
  EXPECT_EQ(windows.find("ov-subtitles", Kind::Place)->rect, (ScreenRect{100, 50, 1000, 1000}));
  EXPECT_EQ(windows.find("ov-subtitles", Kind::Geom)->geom, (overlay::OverlayGeom{"below", 1000, 1000, 0, 0}));
  EXPECT_NE(windows.find("ov-talk", Kind::Place)->rect, (ScreenRect{100, 50, 1000, 1000}));
  edit([](config::Config& c) { c.profile_opts.more["translation_cover"] = true; });
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PG");
  EXPECT_EQ(windows.find("ov-talk", Kind::Place)->rect, (ScreenRect{100, 50, 1000, 1000}));
  EXPECT_EQ(windows.find("ov-talk", Kind::Geom)->geom, (overlay::OverlayGeom{"below", 1000, 1000, 0, 0}));
}

TEST_F(Cycles, UnchangedWindowsGetNothingButGeomEvery13Cycles) {
  cycle();  // counter 1
  for (int n = 2; n <= 12; ++n) {
    cycle();
    EXPECT_TRUE(windows.last.empty()) << "cycle " << n;
  }
  cycle();  // counter 13: the sent table is emptied
  EXPECT_EQ(windows.of("ov-talk"), "G");
  cycle();
  EXPECT_TRUE(windows.last.empty());
  // A moved game window: placed again and told, not shown again.
  game = ScreenRect{0, 0, 1000, 1000};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "P");  // the offset inside the picture did not change
  game = ScreenRect{0, 0, 2000, 1000};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PG");
}

TEST_F(Cycles, DisablingDestroysNextCycleAndEnablingMakesAndShowsInOne) {
  cycle();
  edit([](config::Config& c) { c.areas[0].enabled = false; });
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "D");
  EXPECT_TRUE(windows.live.empty());
  edit([](config::Config& c) { c.areas[0].enabled = true; });
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "CPGS");
  // A window that went away by other hands is made again too.
  windows.live.clear();
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "CPGS");
}

TEST_F(Cycles, OverlaysOffHideWithoutDestroyingAndOnPlacesEachAgain) {
  edit([](config::Config& c) { c.areas.push_back(area("help", "below")); });
  cycle();
  edit([](config::Config& c) { c.device_overlays = false; });
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "H");
  EXPECT_EQ(windows.of("ov-help"), "H");
  cycle();
  EXPECT_TRUE(windows.last.empty());
  edit([](config::Config& c) { c.device_overlays = true; });
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PS");
  EXPECT_EQ(windows.of("ov-help"), "PS");
  // The game window leaving the front hides them the same way.
  game.reset();
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "H");
  EXPECT_EQ(windows.live.size(), 2u);
}

TEST_F(Cycles, MonitorSourceExcludesWithinOneCycleAndLaterWindowsBeforeTheirFirstShow) {
  game.reset();
  cycle();  // made hidden: the game is not in front
  EXPECT_EQ(windows.of("ov-talk"), "C");
  cap->screen_source = true;
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "X");
  EXPECT_TRUE(manager.exclusion());
  game = ScreenRect{0, 0, 1000, 1000};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PGXS");  // set again before its first show
  cap->shared->screen_shown = true;
  cycle();
  EXPECT_EQ(windows.of("ov-screen"), "CPGXS");
  cap->screen_source = false;
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "x");
  EXPECT_EQ(windows.of("ov-screen"), "x");
  // The compatibility capture wants the exclusion as well.
  cap->gdi_capture = true;
  cycle();
  EXPECT_EQ(windows.of("ov-screen"), "X");
}

TEST_F(Cycles, GamePageFlagSwapsAreaWindowsForThePageWindow) {
  cycle();
  cap->shared->screen_shown = true;
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "H");
  EXPECT_EQ(windows.of("ov-screen"), "CPGS");
  EXPECT_EQ(windows.find("ov-screen", Kind::Place)->rect, (ScreenRect{100, 50, 1000, 1000}));
  EXPECT_EQ(windows.find("ov-screen", Kind::Create)->area_id, "__screen");
  EXPECT_EQ(windows.find("ov-screen", Kind::Geom)->geom, (overlay::OverlayGeom{"screen", 1000, 1000, 0, 0}));
  cap->shared->screen_shown = false;
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PS");
  EXPECT_EQ(windows.of("ov-screen"), "H");
  EXPECT_TRUE(windows.live.count("ov-screen"));  // kept for the next page
}

TEST_F(Cycles, PhoneWindowShowsForAHelpBoxAloneAndButtonsForTheirFlag) {
  cycle();
  cap->shared->help.set(json::Value(json::Object{}));
  cycle();
  EXPECT_EQ(windows.of("ov-phone"), "CPGS");
  EXPECT_EQ(windows.find("ov-phone", Kind::Create)->area_id, "__phone");
  EXPECT_EQ(windows.of("ov-buttons"), "");
  cap->shared->help.set(json::Value());  // a null help value: no help box
  cap->shared->buttons_shown = true;
  cycle();
  EXPECT_EQ(windows.of("ov-phone"), "H");
  EXPECT_EQ(windows.of("ov-buttons"), "CPGS");
  EXPECT_EQ(windows.find("ov-buttons", Kind::Geom)->geom.placement, "buttons");
  cap->shared->phone_shown = true;
  cycle();
  EXPECT_EQ(windows.of("ov-phone"), "PS");
}

TEST_F(Cycles, FailedCreationIsTriedAgainNextCycle) {
  windows.refuse = {"ov-talk"};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "CPGS");  // the batch went on; the port dropped what had no window
  windows.refuse.clear();
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "CPGS");
  cycle();
  EXPECT_TRUE(windows.last.empty());
}

TEST_F(Cycles, TooSmallAPictureHidesAreaWindowsForThatCycle) {
  edit([](config::Config& c) {
    config::Area custom = area("box", "custom");
    c.areas.push_back(custom);
  });
  cycle();
  game = ScreenRect{0, 0, 40, 40};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "H");    // needs 50 x 50
  EXPECT_EQ(windows.of("ov-box"), "PG");    // custom fits from 20 x 20
  game = ScreenRect{0, 0, 19, 300};
  cycle();
  EXPECT_EQ(windows.of("ov-box"), "H");
  game = ScreenRect{0, 0, 1000, 1000};
  cycle();
  EXPECT_EQ(windows.of("ov-talk"), "PS");
  EXPECT_EQ(windows.of("ov-box"), "PGS");
}

TEST_F(Cycles, CollidingIdsGetWindowsOfTheirOwnCarryingTheRealId) {
  edit([](config::Config& c) { c.areas = {area("a-b"), area("a_b")}; });
  cycle();
  EXPECT_EQ(windows.live, (std::set<std::string>{"ov-a_b", "ov-a_b-2"}));
  EXPECT_EQ(windows.find("ov-a_b", Kind::Create)->area_id, "a-b");
  EXPECT_EQ(windows.find("ov-a_b-2", Kind::Create)->area_id, "a_b");
  cycle();
  EXPECT_TRUE(windows.last.empty());  // stable: nothing made or destroyed again
}

TEST_F(Cycles, IdleCyclePostsNothing) {
  edit([](config::Config& c) {
    c.areas.clear();
    for (int i = 0; i < 10; ++i) c.areas.push_back(area("area" + std::to_string(i)));
  });
  cap->shared->screen_shown = false;
  cycle();
  const std::uint64_t before = manager.ops_posted();
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(manager.ops_posted(), before);
}

}  // namespace
