// The session-log watch, its failure texts and the support excerpt, over log folders of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"
#include "tesmir_ps5/session_log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tesmir_ps5::failure_message;
using tesmir_ps5::log_failure_text;

// Starts with a newline and follows the last sentence directly, because the tests compare whole
// messages: one extra space before the list would fail them.
const std::string kChecklist =
    "\nاین‌ها را بررسی کنید:\n۱) PS5 روشن یا در حالت استراحت باشد (نه کاملاً خاموش).\n۲) کامپیوتر و PS5 به یک مودم (یا "
    "یک هات‌اسپات) وصل باشند و VPN کامپیوتر خاموش باشد.\n۳) در PS5: Settings › System › Remote Play › Enable Remote "
    "Play روشن باشد، و کلید کنار «حساب دوم» هم روشن باشد.\n۴) ریموت پلی جای دیگری باز نباشد (برنامهٔ تسمیر روی گوشی یا "
    "PS Remote Play سونی).\n۵) PS5 را یک بار کامل خاموش و روشن کنید و دوباره «شروع بازی» را بزنید.\nاگر باز هم نشد: "
    "«راهنما» › «پشتیبانی»، متن همین پیام را برای ما بفرستید.";
// The full detail expected for reason 0x80108b10 and for "already in use". The rule table, the
// whole-text check and the stream outcomes share it, so a change of wording is made here once.
const std::string kRule1 =
    "ریموت پلی همین الان جای دیگری روی این PS5 باز است (برنامهٔ تسمیر روی گوشی، PS Remote Play سونی یا دستگاهی دیگر). آن "
    "را ببندید و دوباره «شروع بازی» را بزنید.";
const std::string kRule7 =
    "PS5 در آدرس قبلی‌اش جواب نداد. PS5 روشن و روی همین مودم باشد؛ اگر مودم عوض یا ری‌استارت شده، در «منبع» › PS5 دوباره "
    "PS5 را پیدا کنید.";

// Feeds one short log per row to log_failure_text. The rows fix that letter case does not matter
// (0x80108B10 and 0x80108b10 give the same text) and that a known reason beats the general
// refusal: "Server reported application reason" gives kRule1 with 0x80108b10, but the general text
// with 0x12345678. A bare "Session has quit" explains nothing and gives an empty detail.
TEST(ClientFailureText, EachRuleFromALogLine) {
  const std::string rule2 =
      "PS5 این کامپیوتر را دیگر نمی‌شناسد. «قطع اتصال و وصل کردن دوباره» را بزنید و با «حساب دوم» دوباره Pair Device کنید.";
  const std::string rule5 = "ریموت پلی روی PS5 خطا داد. PS5 را یک بار کامل خاموش و روشن کنید (Power › Restart PS5).";
  struct Case {
    std::string log;
    std::string starts;  // the detail begins so; empty: no detail
  } cases[] = {
      {"[E] Session request got application reason 0x80108B10 (already in use)\n", kRule1},
      {"[E] remote play is ALREADY IN USE\n", kRule1},
      {"[E] reason 0x80108b09\n", rule2},
      {"[E] reason 0x80108B02\n", rule2},
      {"[E] Registration using PSN has failed\n", rule2},
      {"[E] reason 0x80108b12\n", "Remote Play برای «حساب دوم» روشن نیست."},
      {"[E] reason 0x80108b11\n", "نسخهٔ ریموت پلی PS5 با برنامه جور نیست."},
      {"[E] Version Mismatch\n", "نسخهٔ ریموت پلی PS5 با برنامه جور نیست."},
      {"[E] reason 0x80108b15\n", rule5},
      {"[E] remote play has crashed\n", rule5},
      {"[E] Connection refused\n", "PS5 پیدا شد ولی ریموت پلی را قبول نکرد:"},
      // The failure marker itself holds "connect failed".
      {"[E] Session request connect failed eventually.\n", kRule7},
      {"[E] Session Request Error\n", "PS5 شروع ریموت پلی را قبول نکرد."},
      {"[I] Server Reported Application Reason 0x80108b10\n[I] Session has quit\n", kRule1},
      {"[I] Server reported application reason 0x12345678\n[I] Session has quit\n", "PS5 شروع ریموت پلی را قبول نکرد."},
      {"[I] Session has quit\n", ""},
  };
  for (const Case& c : cases) {
    const std::string d = log_failure_text(c.log);
    // An empty prefix matches any string, so these rows need an exact comparison; the prefix check
    // below would pass whatever came back.
    if (c.starts.empty()) {
      EXPECT_EQ(d, "") << c.log;
    } else {
      // rfind with position 0 can match only at the start, so 0 means "begins with" and npos means
      // it does not.
      EXPECT_EQ(d.rfind(c.starts, 0), 0u) << c.log << " gave " << d;
    }
  }
  // The table compares beginnings only; this also catches a lost or changed ending.
  EXPECT_EQ(log_failure_text("[E] reason 0x80108b10\n"), kRule1);  // whole text
}

// Fixes the order of the parts: opening, the not-found sentence if the console was not seen, the
// detail, the checklist. A part that does not apply leaves no stray space behind, as the empty
// detail shows.
TEST(ClientFailureText, MessageParts) {
  EXPECT_EQ(failure_message("", true), "بازی باز نشد." + kChecklist);
  EXPECT_EQ(failure_message("", false), "بازی باز نشد. PS5 روی شبکه پیدا نشد." + kChecklist);
  EXPECT_EQ(failure_message(kRule7, false), "بازی باز نشد. PS5 روی شبکه پیدا نشد. " + kRule7 + kChecklist);
  EXPECT_EQ(failure_message(kRule7, true), "بازی باز نشد. " + kRule7 + kChecklist);
}

// Gives each test its own log folder under root. The members are initialised in the order they are
// declared, so root must stay before folder and folder before folders.
class SessionLogs : public ::testing::Test {
 protected:
  // Writes a log and dates it as the test needs, in folder unless another one is passed; returns
  // the path for comparison with what the search finds.
  fs::path write_log(const std::string& name, const std::string& text, std::chrono::system_clock::time_point when,
                     const fs::path* in = nullptr) {
    const fs::path p = (in ? *in : folder) / name;
    test_support::write_file(p, text);
    // Must come after the write, which would set the time to the present again. The file system
    // uses its own clock, hence the conversion.
    fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
    return p;
  }
  fs::path root = test_support::appdata_dir("tesmir-ps5-logs");
  fs::path folder = root / "Rovend" / "Rovend" / "log";
  std::vector<fs::path> folders{folder};
  void SetUp() override { fs::create_directories(folder); }
  // Removing root also clears any further folder a test made below it.
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(SessionLogs, NewestQualifyingLogSince) {
  // Read once and reused: the tie further down needs two files with exactly the same time.
  const auto now = std::chrono::system_clock::now();
  const auto since = now - 2s;
  write_log("rovend_session_a.log", "older session", now - 10s);
  EXPECT_EQ(tesmir_ps5::newest_session_log(since, folders), std::nullopt) << "a log from before the start";
  const fs::path fresh = write_log("rovend_session_b.log", "this one", now);
  // This log and the next are dated 5 s after the expected one, so if the name check let either
  // through, it would win as the newest.
  write_log("rovend_session_c.LOG", "wrong case", now + 5s);
  write_log("other_session_d.log", "other name", now + 5s);
  write_log("rovend_session_.log", "qualifies, but older", now - 1s);
  EXPECT_EQ(tesmir_ps5::newest_session_log(since, folders), fresh);
  // A tie keeps the folder listed first.
  const fs::path second = root / "second";
  fs::create_directories(second);
  write_log("rovend_session_x.log", "tie", now, &second);
  EXPECT_EQ(tesmir_ps5::newest_session_log(since, {folder, second}), fresh);
  // A folder that does not exist is passed over, and the search goes on to the next one.
  EXPECT_EQ(tesmir_ps5::newest_session_log(since, {root / "missing", second}), second / "rovend_session_x.log");
}

// The age limit lies between the two logs: 25 h old is not returned, 1 h old is.
TEST_F(SessionLogs, LastSessionOfTheDayWithSecretsBlanked) {
  const auto now = std::chrono::system_clock::now();
  folders = {folder};
  write_log("rovend_session_old.log", "yesterday's", now - 25h);
  EXPECT_EQ(tesmir_ps5::last_session_log({}, folders), std::nullopt);
  const std::string regist_hex = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string morning = "MDEyMzQ1Njc4OWFiY2RlZg==";
  const std::string account = "AAECAwQFBgc=";
  // The key is logged in upper case but passed in lower case, and must still be found. The spaced
  // row of 16 bytes and the run of 34 hex digits are not in the list passed, yet are blanked too.
  // The port and the 8-digit reason stay readable, as support needs them. The invalid byte comes
  // back as U+FFFD.
  write_log("rovend_session_new.log",
            "[I] key " + std::string("0A1B2C3D4E5F60718293A4B5C6D7E8F9") + " morning " + morning + "\n[I] account " +
                account + "\n     0 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff ................\n[I] raw " +
                "00112233445566778899aabbccddeeff00\n[I] bad \xff byte, port 9295, reason 0x80108b10\n",
            now - 1h);
  auto text = tesmir_ps5::last_session_log({regist_hex, morning, account}, folders);
  // Stops the test here if there is no text, since the next check dereferences it.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[I] key [hidden] morning [hidden]\n[I] account [hidden]\n     0 [hidden] ................\n[I] raw "
            "[hidden]\n[I] bad \xef\xbf\xbd byte, port 9295, reason 0x80108b10\n");
}

TEST(SessionLogSecrets, KeysAndAccountInEachForm) {
  ps5::Ps5Settings s;
  s.account_id = "AQAAAAAAAAA=";  // 1, little-endian
  // The account is listed as stored, as hex of its bytes and as a decimal number, so a log that
  // prints any of these forms can be blanked. Comparing vectors fixes the order as well.
  EXPECT_EQ(tesmir_ps5::console_secrets(s), (std::vector<std::string>{"AQAAAAAAAAA=", "0100000000000000", "1"}));
  s.console = ps5::Console{"h", "n", "AAEC", "/w==", "AAECAwQF"};
  // The third and fourth console values come first, each followed by its hex form, then the
  // account's three forms.
  EXPECT_EQ(tesmir_ps5::console_secrets(s),
            (std::vector<std::string>{"AAEC", "000102", "/w==", "ff", "AQAAAAAAAAA=", "0100000000000000", "1"}));
}

// The watch over a log the test writes while it runs; the client's end is a flag.
struct Watch {
  std::vector<fs::path> folders;
  bool seen = true;
  std::atomic<bool> ended{false};
  std::atomic<int> closed{0};
  // Counts logs from 2 s before the call, so one written just before run() belongs to this start
  // while one dated 10 s back does not. The callbacks point into this object, which must outlive
  // the call.
  tesmir_ps5::Outcome run(std::chrono::milliseconds wait = 300ms) {
    const tesmir_ps5::WatchLimits limits{10ms, wait};
    return tesmir_ps5::await_stream_outcome([this] { return ended.load(); }, std::chrono::system_clock::now() - 2s, seen,
                                            [this] { ++closed; }, limits, folders);
  }
};

// Each row sets up a log and the client's state, then checks the verdict, the message and how
// often the client was closed.
TEST_F(SessionLogs, StreamOutcomes) {
  struct Case {
    const char* name;
    std::optional<std::string> log;  // none: no log is written
    bool ended;
    bool seen;
    bool up;
    std::string detail;  // of the failure
    // Calls of the close callback: 1 when the start fails with the client still running, 0 when
    // the client has already ended or the stream is up.
    int closed;
  } cases[] = {
      {"success marker", "[I] StreamConnection successfully received streaminfo\n", false, true, true, "", 0},
      {"success wins over quit", "[I] StreamConnection successfully received streaminfo\n[I] Session has quit\n", false,
       true, true, "", 0},
      {"connect failed", "[E] Session request connect failed eventually.\n", false, true, false, kRule7, 1},
      {"quit after reason", "[E] reason 0x80108b10\n[I] Session has quit\n", false, false, false, kRule1, 1},
      {"client ended without log", std::nullopt, true, false, false, "", 0},
      {"client ended with a log", "[E] Connection refused\n", true, true, false,
       log_failure_text("connection refused"), 0},
      {"no log while running: up", std::nullopt, false, true, true, "", 0},
      {"log without markers", "[I] starting\n", false, true, false, std::string(tesmir_ps5::kTimedOutDetail), 1},
      {"log not valid UTF-8 counts as none", "[I] \xff\xfe Session has quit\n", false, true, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's log is recent enough to count, and would decide the rows that write none.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.log) write_log("rovend_session_now.log", *c.log, std::chrono::system_clock::now());
    Watch w;
    w.folders = folders;
    w.seen = c.seen;
    w.ended = c.ended;
    const auto out = w.run();
    EXPECT_EQ(out.up, c.up);
    // The message depends on seen too: "quit after reason" has it false, so the not-found sentence
    // stands before kRule1.
    if (!c.up) EXPECT_EQ(out.message, failure_message(c.detail, c.seen));
    EXPECT_EQ(w.closed.load(), c.closed);
  }
  // An older session's log is not this start's.
  fs::remove_all(folder);
  fs::create_directories(folder);
  write_log("rovend_session_old.log", "[I] Session has quit\n", std::chrono::system_clock::now() - 10s);
  Watch w;
  w.folders = folders;
  // The old log holds a quit marker and would mean failure if it were read; ignored, it leaves the
  // same result as no log with the client running.
  EXPECT_TRUE(w.run().up);
}

TEST_F(SessionLogs, LogWrittenDuringTheWatch) {
  Watch w;
  w.folders = folders;
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    write_log("rovend_session_late.log", "[I] StreamConnection successfully received streaminfo\n",
              std::chrono::system_clock::now());
  });
  // Raised from the default 300 ms so that a log appearing after about 50 ms falls well within the
  // wait, even on a slow machine.
  const auto out = w.run(20s);
  // Joined before the checks: destroying a joinable thread ends the program, and the writer uses
  // the fixture's folder, which TearDown removes.
  writer.join();
  EXPECT_TRUE(out.up);
}

}  // namespace
