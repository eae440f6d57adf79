// The "game" test program: its script plays in order with the set times, the subtitle it reports is on screen while
// it says so (and gone again after it reports the line cleared), and a grab of its window never catches a frame half
// drawn.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lines.h"
#include "windows.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;

// Pixels that differ between two grabs inside rows [y0, y1).
int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
    }
  return n;
}

// One digest per row of a grab, 4 bytes a pixel (the unused fourth byte left out).
std::vector<std::uint64_t> row_digests(const std::vector<std::uint8_t>& p, int w) {
  std::vector<std::uint64_t> rows;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  for (std::size_t y = 0; stride != 0 && (y + 1) * stride <= p.size(); ++y) {
    std::uint64_t d = 1469598103934665603ull;
    for (std::size_t i = y * stride; i < (y + 1) * stride; ++i)
      if (i % 4 != 3) d = (d ^ p[i]) * 1099511628211ull;
    rows.push_back(d);
  }
  return rows;
}

// The game program started on the test server, once it reported its window ready and told the lines of its script,
// with a connection to the server.
struct StartedGame {
  x11_test::Child child;
  std::string buffered;  // what it wrote after the line last read
  std::uint32_t win = 0;
  std::vector<std::string> texts;  // the script's lines, told before any is shown
  xcb_connection_t* c = nullptr;
};

void start_game(const std::vector<std::string>& argv, int entries, StartedGame* game) {
  auto child = x11_test::Child::spawn(argv, x11_test::server()->display(), true);
  ASSERT_TRUE(child.ok()) << child.error().message();
  game->child = std::move(child).value();
  std::string line;
  ASSERT_TRUE(x11_test::read_line(game->child.out_fd(), &game->buffered, &line, 180s)) << "no ready line";
  ASSERT_EQ(line.rfind("ready 0x", 0), 0u) << line;
  game->win = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 16));
  for (int entry = 0; entry < entries; ++entry) {
    ASSERT_TRUE(x11_test::read_line(game->child.out_fd(), &game->buffered, &line, 30s));
    const std::string head = "line " + std::to_string(entry) + " ";
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    game->texts.push_back(line.substr(head.size()));
  }
  game->c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(game->c), 0);
}

class GameWindow : public x11_test::XTest {};

TEST_F(GameWindow, PlaysItsScriptInOrderAndTheReportedLineIsOnScreen) {
  const std::string script = ::testing::TempDir() + "/game_script.txt";
  {
    std::ofstream out(script);
    out << "# lines outline shadow show gap seed\n1 2 0 900 500 21\n2 3 1 900 500 22\n1 0 1 900 500 23\n";
  }
  constexpr int kW = 960, kH = 540;
  StartedGame game;
  ASSERT_NO_FATAL_FAILURE(
      start_game({QV_GAME_WINDOW, "--size", "960x540", "--pos", "40,40", "--script", script, "--autoplay"}, 3, &game));
  std::string line;
  const auto win = game.win;
  xcb_connection_t* c = game.c;

  // Subtitles sit in the lower fifth; the moving square stays in the upper half.
  const int sub_top = kH * 3 / 4, mid = kH / 2;
  long long last_shown = 0;
  for (int entry = 0; entry < 3; ++entry) {
    ASSERT_TRUE(x11_test::read_line(game.child.out_fd(), &game.buffered, &line, 30s));
    int index = -1;
    long long shown_at = 0;
    char text[400] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "shown %d %lld %399[^\n]", &index, &shown_at, text), 3) << line;
    EXPECT_EQ(index, entry);
    EXPECT_GT(shown_at, last_shown);
    EXPECT_GT(std::string(text).size(), 5u);
    EXPECT_EQ(text, game.texts[entry]) << "the line shown is the one told";
    const auto with = x11_test::pixels(c, win, 0, 0, kW, kH);
    ASSERT_TRUE(x11_test::read_line(game.child.out_fd(), &game.buffered, &line, 30s));
    long long cleared_at = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "cleared %d %lld", &index, &cleared_at), 2) << line;
    EXPECT_EQ(index, entry);
    EXPECT_GE(cleared_at - shown_at, 900);  // on screen for its whole showing
    const auto without = x11_test::pixels(c, win, 0, 0, kW, kH);
    ASSERT_EQ(with.size(), static_cast<std::size_t>(kW) * kH * 4);
    ASSERT_EQ(without.size(), with.size());
    // The subtitle's ink: hundreds of pixels in the subtitle band change, none between the scene and the band.
    EXPECT_GT(differing(with, without, kW, sub_top, kH), 1500) << "entry " << entry;
    EXPECT_EQ(differing(with, without, kW, mid, sub_top - 20), 0) << "entry " << entry;
    last_shown = shown_at;
  }
  ASSERT_TRUE(x11_test::read_line(game.child.out_fd(), &game.buffered, &line, 10s));
  EXPECT_EQ(line, "done");
  xcb_disconnect(c);
  game.child.stop();
}

// A frame reaches the window whole, as a game presents it: grabs of the subtitle band, taken one after another while
// the script changes pictures, each show a picture the window showed whole (the one after a report, or one seen in
// several grabs), never the new picture's upper rows over the old one's lower rows.
TEST_F(GameWindow, AGrabNeverCatchesAFrameHalfDrawn) {
  const std::string script = ::testing::TempDir() + "/game_whole_frames_script.txt";
  {
    std::ofstream out(script);
    // Eight entries played three times: the game renders every entry's pictures before its window shows, which
    // under the sanitizers on a loaded machine takes seconds an entry.
    for (int i = 0; i < 8; ++i) out << 1 + i % 2 << " 2 " << i % 2 << " 250 250 " << 40 + i << "\n";
  }
  constexpr int kW = 960, kH = 540, kTop = kH * 3 / 4;
  StartedGame game;
  ASSERT_NO_FATAL_FAILURE(start_game(
      {QV_GAME_WINDOW, "--size", "960x540", "--pos", "40,40", "--fps", "60", "--script", script, "--loops", "3",
       "--autoplay"},
      8, &game));
  std::string line;
  const auto win = game.win;
  xcb_connection_t* c = game.c;
  const auto band = [&] { return row_digests(x11_test::pixels(c, win, 0, kTop, kW, kH - kTop), kW); };

  // The band as it stands after each report (drawn whole by then), and every grab in between.
  std::vector<std::vector<std::uint64_t>> reported{band()};
  std::vector<std::vector<std::uint64_t>> grabs;
  int reports = 0;
  // Only the reports already there are read: the grabs go on between them.
  const auto reported_now = [&] {
    pollfd p{game.child.out_fd(), POLLIN, 0};
    return game.buffered.find('\n') != std::string::npos || ::poll(&p, 1, 0) > 0;
  };
  const auto limit = std::chrono::steady_clock::now() + 120s;
  for (bool done = false; !done;) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the script did not end; reports: " << reports;
    while (reported_now() && x11_test::read_line(game.child.out_fd(), &game.buffered, &line, 10s)) {
      if (line == "done") {
        done = true;
        break;
      }
      ++reports;
      reported.push_back(band());
    }
    grabs.push_back(band());
  }
  ASSERT_EQ(reports, 48);
  std::map<std::vector<std::uint64_t>, int> seen;
  for (const auto& g : grabs) ++seen[g];
  int half_drawn = 0;
  for (const auto& g : grabs) {
    ASSERT_EQ(g.size(), static_cast<std::size_t>(kH - kTop));
    if (seen[g] >= 3 || std::find(reported.begin(), reported.end(), g) != reported.end()) continue;
    ++half_drawn;
  }
  EXPECT_EQ(half_drawn, 0) << "of " << grabs.size() << " grabs";
  xcb_disconnect(c);
  game.child.stop();
}

// With --loops 0 the script starts over after its last entry, and a closed standard input does not end the play.
TEST_F(GameWindow, LoopsOnWithItsInputClosed) {
  const std::string script = ::testing::TempDir() + "/game_loop_script.txt";
  {
    std::ofstream out(script);
    out << "1 2 0 400 200 31\n2 2 1 400 200 32\n";
  }
  StartedGame game;
  ASSERT_NO_FATAL_FAILURE(start_game(
      {QV_GAME_WINDOW, "--size", "640x360", "--script", script, "--loops", "0", "--autoplay"}, 2, &game));
  std::string line;
  // Replace the write end of its input with /dev/null: the program sees its input end.
  const int nul = open("/dev/null", O_WRONLY);
  ASSERT_GE(nul, 0);
  ASSERT_GE(dup2(nul, game.child.in_fd()), 0);
  close(nul);
  const char* expected[] = {"shown 0", "cleared 0", "shown 1", "cleared 1", "shown 0", "cleared 0", "shown 1"};
  for (const char* want : expected) {
    ASSERT_TRUE(x11_test::read_line(game.child.out_fd(), &game.buffered, &line, 30s)) << "waiting for " << want;
    EXPECT_EQ(line.rfind(want, 0), 0u) << line;
  }
  EXPECT_FALSE(game.child.wait_exit(0ms).has_value()) << "the program ended";
  xcb_disconnect(game.c);
  game.child.stop();
}

TEST_F(GameWindow, RefusesAScriptItCannotRead) {
  const std::string script = ::testing::TempDir() + "/game_bad_script.txt";
  {
    std::ofstream out(script);
    out << "1 2 zero 900 500 21\n";
  }
  for (const std::string& path : {script, ::testing::TempDir() + "/no_such_script.txt"}) {
    auto child = x11_test::Child::spawn({QV_GAME_WINDOW, "--script", path}, x11_test::server()->display(), true);
    ASSERT_TRUE(child.ok());
    const auto status = child->wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << path;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << path;
  }
}

}  // namespace
