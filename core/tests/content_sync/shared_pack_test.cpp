// The shared pack file: read from its gzip stream of entry lines, taken into a real translation memory once and
// deleted, and read in place for the developer tools.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "content_sync/gzip.h"
#include "content_sync/shared_pack.h"
#include "memory/keys.h"
#include "pack_fixtures.h"
#include "support/files.h"

namespace fs = std::filesystem;
using pack_fixtures::zlib_gzip;

namespace {

using pack_fixtures::Pairs;
using pack_fixtures::pairs_of;

TEST(ReadSharedPack, LinesAndTheirShapes) {
  struct Case {
    const char* what;
    std::string plain;
    Pairs want;
  };
  const std::vector<Case> cases = {
      {"CR LF line ends",
       "{\"en\":\"One\",\"ar\":\"یک\",\"source\":\"x\"}\r\n{\"en\":\"Two\",\"ar\":\"دو\",\"source\":\"x\"}\r\n",
       Pairs{{"one", "یک"}, {"two", "دو"}}},
      {"no final line feed",
       "{\"en\":\"A\",\"ar\":\"ا\",\"source\":\"x\"}\n{\"en\":\"B\",\"ar\":\"ب\",\"source\":\"x\"}",
       Pairs{{"a", "ا"}, {"b", "ب"}}},
      {"blank translations and empty keys are skipped",
       "{\"en\":\"A\",\"ar\":\"   \",\"source\":\"x\"}\n{\"en\":\"  \",\"ar\":\"ب\",\"source\":\"x\"}\n"
       "{\"en\":\"C\",\"ar\":\" ج \",\"source\":\"x\"}\n",
       Pairs{{"c", " ج "}}},
      {"lines that are no entry, empty lines included",
       "\n[1,2]\nnot json\n{\"en\":\"A\"}\n{\"en\":\"D\",\"ar\":\"د\",\"source\":\"x\"}\n\n", Pairs{{"d", "د"}}},
      {"duplicate keys are not merged",
       "{\"en\":\"A\",\"ar\":\"1\",\"source\":\"x\"}\n{\"en\":\"a\",\"ar\":\"2\",\"source\":\"x\"}\n",
       Pairs{{"a", "1"}, {"a", "2"}}},
      {"empty text", "", Pairs{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = content_sync::read_shared_pack(zlib_gzip(c.plain));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(pairs_of(*got), c.want);
  }
}

TEST(ReadSharedPack, SourceIsAlwaysReviewedAndCountsAndAlternativesStay) {
  const auto got = content_sync::read_shared_pack(zlib_gzip(
      "{\"en\":\"Go  "
      "Home\",\"ar\":\"برو\",\"source\":\"google\",\"n\":7,\"alt\":[{\"ar\":\"خانه\",\"after\":[\"X\"]}]}\n"));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  const memory::Entry& e = got->front();
  EXPECT_EQ(e.en, memory::normalize_key("Go  Home"));
  EXPECT_EQ(e.source, "reviewed");
  EXPECT_EQ(e.n, 7u);
  ASSERT_EQ(e.alt.size(), 1u);
  EXPECT_EQ(e.alt[0].ar, "خانه");
}

TEST(ReadSharedPack, BytesThatAreNoGzipOfUtf8ReadNothing) {
  const std::string line = "{\"en\":\"A\",\"ar\":\"ا\",\"source\":\"x\"}\n";
  EXPECT_FALSE(content_sync::read_shared_pack(line).has_value());                              // not gzip
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip(line).substr(0, 20)).has_value());     // cut short
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip("{\"en\":\"\xff\"}\n")).has_value());  // not UTF-8
  // The inflate cap: a stream that would pass it reads nothing (the shared pack's cap is 512 MiB).
  const std::string big = zlib_gzip(std::string(10000, 'a'));
  EXPECT_FALSE(content_sync::gunzip(big, 9999).has_value());
  EXPECT_EQ(content_sync::gunzip(big, 10000), std::string(10000, 'a'));
}

class InstallSharedPack : public ::testing::Test {
 protected:
  void write_shared(std::string_view plain) { test_support::write_file(shared_, zlib_gzip(plain)); }
  // What the memory holds as the shared lines of "fa", or none when it holds no list for it.
  std::optional<std::vector<memory::Entry>> shared_list() {
    auto m = memory_.lock();
    const auto it = m->shared.find("fa");
    if (it == m->shared.end()) return std::nullopt;
    return it->second;
  }

  test_support::TempDir dir_{"qv-shared"};
  fs::path shared_ = dir_.path / "shared-gta6-fa.bin";
  memory::MemoryContext memory_{dir_.path / "translation-db", "fa"};
  const std::string line_ = "{\"en\":\"Hello\",\"ar\":\"سلام\",\"source\":\"x\"}\n";
};

TEST_F(InstallSharedPack, NoFileChangesNothing) {
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  EXPECT_FALSE(shared_list().has_value());
}

TEST_F(InstallSharedPack, TheFileIsTakenInOnceAndDeletedWhetherOrNotItRead) {
  struct Case {
    const char* what;
    std::function<void()> write;
    bool installed;  // save_store was called (twice, the second time with an empty list)
  };
  const std::vector<Case> cases = {
      {"a good pack", [&] { write_shared(line_); }, true},
      {"every line fails", [&] { write_shared("nope\n{}\n"); }, true},
      {"not gzip", [&] { test_support::write_file(shared_, line_); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto m = memory_.lock();
      m->shared["fa"] = {memory::Entry{"before", "قبل", "reviewed", std::nullopt, {}}};
    }
    c.write();
    content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
    EXPECT_FALSE(fs::exists(shared_));
    const auto list = shared_list();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->empty(), c.installed);
  }
}

TEST_F(InstallSharedPack, UnsafeNamesTouchNothing) {
  write_shared(line_);
  for (const auto& [game, lang] :
       std::vector<std::pair<std::string, std::string>>{{"../gta6", "fa"}, {"gta6", "f.a"}, {"gta6", ""}}) {
    content_sync::install_shared_pack(memory_, dir_.path, game, lang);
    EXPECT_FALSE(content_sync::load_offline_pack(dir_.path, game, lang).has_value());
  }
  EXPECT_TRUE(fs::exists(shared_));
  EXPECT_FALSE(shared_list().has_value());
}

TEST_F(InstallSharedPack, AReaderNeverSeesTheStateBetweenTheTwoSaves) {
  // The first save_store leaves the pack's lines as the shared list of "fa", the second an empty one; a reader that
  // takes the memory's lock must only ever find the empty list.
  { memory_.lock()->shared["fa"] = {}; }
  std::atomic<bool> stop{false};
  std::atomic<int> seen_between{0};
  std::atomic<long> looks{0};
  std::thread reader([&] {
    while (!stop.load()) {
      auto m = memory_.lock();
      if (!m->shared["fa"].empty()) ++seen_between;
      ++looks;
    }
  });
  for (int round = 0; round < 40; ++round) {
    // the reader looks between every two installs
    const long before = looks.load();
    while (looks.load() < before + 2) std::this_thread::yield();
    write_shared(line_ + "{\"en\":\"Round " + std::to_string(round) + "\",\"ar\":\"دور\",\"source\":\"x\"}\n");
    content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  }
  stop = true;
  reader.join();
  EXPECT_EQ(seen_between.load(), 0);
  EXPECT_GT(looks.load(), 0);
}

TEST_F(InstallSharedPack, TheToolsReadTheFileInPlace) {
  write_shared(line_);
  const auto got = content_sync::load_offline_pack(dir_.path, "gta6", "fa");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(pairs_of(*got), (Pairs{{"hello", "سلام"}}));
  EXPECT_TRUE(fs::exists(shared_));
  EXPECT_FALSE(shared_list().has_value());  // the memory is not touched
  EXPECT_FALSE(content_sync::load_offline_pack(dir_.path, "rdr2", "fa").has_value());
}

}  // namespace
