// The report run: the notice, the body, and the real program failing its start and reporting to a
// loopback HTTPS mirror (which answers 500) and main site (200).
#include <gtest/gtest.h>

#include <filesystem>

#include "child.h"
#include "json/reader.h"
#include "json/value.h"
#include "start/report.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

TEST(ReportNotice, ShowsTheFirstTwoLinesCutAtFourHundredCharactersAndTheFile) {
  const app::ReportSites sites{"https://m.example", "https://s.example", ""};
  // In the last case the 300 letters and the line break take 301 of the 400 characters, which
  // leaves room for 99 of the 150 on the second line. The third line is dropped in any case.
  struct Case {
    std::string error, first;
  } cases[] = {
      {"one\ntwo\nthree\n", "one\ntwo"},
      {"only one", "only one"},
      {"", ""},
      {std::string(300, 'a') + "\n" + std::string(150, 'b') + "\nc", std::string(300, 'a') + "\n" + std::string(99, 'b')},
  };
  for (const auto& c : cases) {
    const std::string t = app::report_notice_text(c.error, "/d/start-error.txt", sites);
    // An empty error leaves its place empty but keeps the blank lines around it, so the same
    // pattern fits all four cases.
    EXPECT_TRUE(t.starts_with("تسمیر باز نشد. گزارش خطا برای پشتیبانی تسمیر فرستاده می‌شود.\n\n" + c.first + "\n\n"))
        << c.error.size();
    EXPECT_NE(t.find("\nپرونده: /d/start-error.txt\n"), std::string::npos);
    EXPECT_NE(t.find("2. Install the newest version from s.example/app over this one.\n"), std::string::npos);
    EXPECT_TRUE(t.ends_with("5. Install WebKitGTK (the package libwebkit2gtk-4.1-0) again.")) << t;
  }
  // Characters, not bytes: 500 Persian letters keep 400.
  std::string persian;
  // The letter takes two bytes in UTF-8, so the text is 1000 bytes long; a cut counted in bytes
  // would keep only 200 letters.
  for (int i = 0; i < 500; ++i) persian += "س";
  const std::string t = app::report_notice_text(persian, "", sites);
  std::string want;
  for (int i = 0; i < 400; ++i) want += "س";
  // The line breaks on both sides make this an exact match: a 401st letter would separate the text
  // from the breaks after it.
  EXPECT_NE(t.find("\n\n" + want + "\n\n"), std::string::npos);
}

TEST(ReportNotice, NamesWhatThisBuildRunsOnAndSaysSoWithoutAReportService) {
  // `reported` says whether a report can be sent, and `site` whether the notice may show an
  // install address. One real site is enough for a report, as the last case shows with a
  // placeholder mirror and a real main site.
  struct Case {
    app::ReportSites sites;
    bool reported;
    bool site;
  } cases[] = {
      {{"https://m.example", "https://s.example", ""}, true, true},
      {{"https://mirror.tesmir.invalid", "https://tesmir.invalid", ""}, false, false},  // the build's placeholders
      {{"", "", ""}, false, false},
      {{"https://mirror.tesmir.invalid", "https://s.example", ""}, true, true},
  };
  for (const auto& c : cases) {
    const std::string t = app::report_notice_text("StartError: x", "/d/start-error.txt", c.sites);
    EXPECT_EQ(app::report_service_set(c.sites), c.reported) << c.sites.main;
    // Linux: the steps name WebKitGTK and the graphics driver, never Windows or WebView2.
    EXPECT_EQ(t.find("Windows"), std::string::npos) << t;
    EXPECT_EQ(t.find("ویندوز"), std::string::npos) << t;
    EXPECT_EQ(t.find("WebView2"), std::string::npos) << t;
    EXPECT_NE(t.find("\n3. Update the system and the graphics driver, then restart.\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\n۳. سیستم و درایور کارت گرافیک را به‌روز کنید"), std::string::npos) << t;
    EXPECT_NE(t.find("«WebKitGTK»"), std::string::npos) << t;
    EXPECT_EQ(t.find("The error is sent to Tesmir's support.") != std::string::npos, c.reported) << t;
    // This sentence and the one before it are checked against opposite values, so a notice carries
    // exactly one of them.
    EXPECT_EQ(t.find("This build has no error-report service; no report is sent.") != std::string::npos, !c.reported);
    EXPECT_EQ(t.starts_with("تسمیر باز نشد. این نسخه سرویس گزارش خطا ندارد و گزارشی فرستاده نمی‌شود.\n"), !c.reported);
    EXPECT_EQ(t.find(".invalid"), std::string::npos) << t;  // no placeholder address is shown
    EXPECT_EQ(t.find("/app") != std::string::npos, c.site) << t;
  }
}

// A mirror and a main site on two loopback addresses, so that each counts its own requests. The
// mirror answers 500, which means a report is only accepted once the program has gone on to the
// main site.
struct Servers {
  // Members are built in the order they are declared: the certificates need the folder, and both
  // servers need the certificates. Reordering these lines would hand a server something not yet
  // built.
  std::filesystem::path dir;
  test_support::TestCa ca;
  test_support::ScriptedServer mirror, main;
  Servers()
      : dir(test_support::fresh_dir(std::filesystem::temp_directory_path() /
                                    ("qv-report-ca-" + std::to_string(::getpid())))),
        ca(dir),
        mirror(ca, "127.0.0.3"),
        main(ca, "127.0.0.4") {
    mirror.reply({.status = 500});
    main.reply({.status = 200, .body = "ok"});
  }
  // Removing TESMIR_NO_REPORT keeps a value from the tester's own environment from switching the
  // report off. Both origins point to the loopback servers, and the certificate path goes along
  // with them for their HTTPS connections.
  std::map<std::string, std::string> env(const std::filesystem::path& appdata) const {
    return {{"APPDATA", appdata.string()},
            {"DISPLAY", "<unset>"},
            {"WAYLAND_DISPLAY", "<unset>"},
            {"TESMIR_NO_REPORT", "<unset>"},
            {"QUORVEL_TEST_REPORT_MIRROR", mirror.origin()},
            {"QUORVEL_TEST_REPORT_MAIN", main.origin()},
            {"QUORVEL_TEST_REPORT_CA", ca.ca_pem.string()}};
  }
};

// The data folder is created but left empty, so a test that needs an earlier start record writes
// it itself.
std::filesystem::path appdata(const char* name) {
  const auto a = test_support::fresh_dir(std::filesystem::temp_directory_path() /
                                         ("qv-report-" + std::to_string(::getpid())) / name);
  std::filesystem::create_directories(a / "com.tesmir.pc");
  return a;
}

// Checks one received request field by field. A failed assertion leaves only this function, and
// the calling test goes on.
void expect_report(const test_support::Recorded& r, const std::string& text_start) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/report");
  const auto v = json::parse(r.body);
  ASSERT_TRUE(v) << r.body;
  const json::Object& o = v->obj();
  // The size and the six lookups below together fix the exact set of fields; a new field in the
  // report has to be added here too.
  EXPECT_EQ(o.size(), 6u);
  EXPECT_EQ(v->find("kind")->str(), "crash");
  EXPECT_EQ(v->find("v")->str(), "0.2.16");
  // The report keeps these labels on Linux as well: the device and the "Windows: " and "WebView2:
  // " lines are expected here, although the notice must not mention either name.
  EXPECT_EQ(v->find("device")->str(), "Windows x86_64");
  EXPECT_EQ(v->find("platform")->str(), "pc");
  EXPECT_EQ(v->find("key")->str(), "");
  const std::string text = v->find("text")->str();
  // The parsed text is compared, so line breaks are real ones here and not JSON escapes.
  EXPECT_TRUE(text.starts_with(text_start)) << text;
  EXPECT_NE(text.find("\nWindows: "), std::string::npos);
  EXPECT_NE(text.find("\nWebView2: "), std::string::npos);
  EXPECT_NE(text.find("\nCPU: sse4.2="), std::string::npos);
  EXPECT_NE(text.find("\n== panics.log\n"), std::string::npos);
}

TEST(ReportRun, ACrashedStartFailsItsRecordAndReportsToTheMirrorThenTheMainSite) {
  Servers s;
  ASSERT_TRUE(s.ca.ok && s.mirror.ok() && s.main.ok());
  const auto a = appdata("crash");
  const auto data = a / "com.tesmir.pc";
  // One earlier failure: this start counts 1 ("starting"), the crash makes it 2.
  test_support::write_file(data / "start-state.txt", "failed 5 1 0 0.2.16");
  // The real program is started, not the probe, so its relaunch is a true report run that talks to
  // the two servers.
  const auto r = start_test::run_child(QUORVEL_BIN, {"--test-start-crash"}, s.env(a));
  EXPECT_EQ(r.signal, SIGSEGV) << r.err;
  EXPECT_TRUE(test_support::read_file(data / "start-state.txt").starts_with("failed "));
  EXPECT_TRUE(test_support::read_file(data / "start-state.txt").ends_with(" 2 0 0.2.16"));
  EXPECT_TRUE(
      test_support::read_file(data / "start-error.txt").starts_with("NativeError: access violation (code c0000005) in "));
  // The report is sent by a new start of the program that the crashed one launched: slow on a loaded machine.
  ASSERT_TRUE(s.main.wait_requests(1, std::chrono::seconds(120)));
  // The mirror is tried first, so its count is settled once the main site has its request. The
  // check is fatal because the next line reads the first entry.
  ASSERT_EQ(s.mirror.request_count(), 1u);
  // The mirror's refusal must not change what is sent: both sites get the same bytes.
  EXPECT_EQ(s.mirror.requests()[0].body, s.main.requests()[0].body);
  expect_report(s.main.requests()[0], "NativeError: access violation (code c0000005) in ");
}

TEST(ReportRun, APanicOnMainBeforeTheWindowLeavesItsBlockTheStartErrorAndAReport) {
  Servers s;
  ASSERT_TRUE(s.ca.ok && s.mirror.ok() && s.main.ok());
  const auto a = appdata("main-panic");
  const auto data = a / "com.tesmir.pc";
  // The start path's hooks, as the program installs them, on a panic of the main thread before the window (the
  // probe's relaunch only leaves its mark); the real program's report run then sends what they left.
  const auto r = start_test::run_child(START_PROBE_BIN, {"throw", "error while running Quorvel"}, {{"APPDATA", a.string()}});
  // The process ends with the panic's exit code, not with a signal, because the exception went
  // through the terminate hook.
  EXPECT_EQ(r.exit_code, 101) << r.err;
  const std::string log = test_support::read_file(data / "panics.log");
  EXPECT_TRUE(log.starts_with("---- ")) << log;
  EXPECT_NE(log.find(" panic on thread 'main' (v2.1.0)\npanicked at "), std::string::npos);
  EXPECT_NE(log.find(":\nerror while running Quorvel\n"), std::string::npos);
  EXPECT_TRUE(test_support::read_file(data / "start-error.txt").starts_with("StartError: error while running Quorvel\nat "));
  EXPECT_TRUE(test_support::read_file(data / "start-state.txt").starts_with("failed "));
  // The probe's own relaunch uses the same data folder, so its mark is awaited before the real
  // program starts there.
  ASSERT_TRUE(start_test::wait_for_file((data / "relaunched--start-failed").string()));
  // This report run is started directly and waited for, so its exit code can be checked, unlike
  // one launched by a crashed start.
  const auto report = start_test::run_child(QUORVEL_BIN, {"--start-failed"}, s.env(a));
  EXPECT_EQ(report.exit_code, 0) << report.err;
  ASSERT_TRUE(s.main.wait_requests(1, std::chrono::seconds(120)));
  expect_report(s.main.requests()[0], "StartError: error while running Quorvel\nat ");
  // The raw JSON body is searched here, where a line break is written as a backslash and an n;
  // that is why the pattern has a doubled backslash. The marker right after it shows that the
  // log's block came along.
  EXPECT_NE(s.main.requests()[0].body.find("== panics.log\\n---- "), std::string::npos);
}

TEST(ReportRun, ReportRunsShowTheNoticeOnlyAfterAFailedStartAndSendUnlessSwitchedOff) {
  Servers s;
  ASSERT_TRUE(s.ca.ok && s.mirror.ok() && s.main.ok());
  // `sent` is the number of requests this case adds at the main site, not the total so far.
  struct Case {
    const char* arg;
    bool no_report;
    bool notice;
    std::size_t sent;
  } cases[] = {
      {"--start-failed", true, true, 0},  // TESMIR_NO_REPORT set empty: nothing sent, the notice still shows
      {"--crashed", false, false, 1},     // no window at all; start-error.txt missing still reports
      {"--start-failed", false, true, 1},
  };
  // The servers live through all the cases and their counts are not reset, so the expected total
  // grows: 0, then 1, then 2.
  std::size_t total = 0;
  for (const auto& c : cases) {
    // Skipping two characters turns "--crashed" into "crashed". The first and third cases get the
    // same name, so the third relies on fresh_dir for a folder without the first one's files.
    const auto a = appdata(c.arg + 2);
    auto env = s.env(a);
    // The empty string replaces the "<unset>" entry, so the variable exists without a value; its
    // presence alone must switch the report off.
    if (c.no_report) env["TESMIR_NO_REPORT"] = "";
    const auto r = start_test::run_child(QUORVEL_BIN, {c.arg}, env);
    EXPECT_EQ(r.exit_code, 0) << c.arg;
    // Without a display the notice is looked for on standard error.
    EXPECT_EQ(r.err.find("تسمیر باز نشد.") != std::string::npos, c.notice) << c.arg << r.err;
    total += c.sent;
    // No wait is needed: the run started here sends the report itself and has ended by now.
    EXPECT_EQ(s.main.request_count(), total) << c.arg;
    // A report run does not count as a start, so it must not create a start record.
    EXPECT_FALSE(std::filesystem::exists(a / "com.tesmir.pc" / "start-state.txt")) << c.arg;
  }
  // The last run had no start-error.txt, so the error part is empty and the text begins directly
  // with the line break before "Windows: ".
  if (total > 0) expect_report(s.main.requests().back(), "\nWindows: ");
}

TEST(ReportRun, APlaceholderSiteIsPassedOverAndABuildWithoutTheServiceSendsNothing) {
  Servers s;
  ASSERT_TRUE(s.ca.ok && s.mirror.ok() && s.main.ok());
  // The mirror is a placeholder: the one request goes to the main site, none is tried at the mirror's name.
  {
    const auto a = appdata("placeholder-mirror");
    auto env = s.env(a);
    env["QUORVEL_TEST_REPORT_MIRROR"] = "https://mirror.tesmir.invalid";
    const auto r = start_test::run_child(QUORVEL_BIN, {"--crashed"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(s.main.request_count(), 1u);
    // The scripted mirror is still running, but the replaced address no longer leads to it.
    EXPECT_EQ(s.mirror.request_count(), 0u);
  }
  // Both placeholders: no report, and the notice says so.
  {
    const auto a = appdata("placeholders");
    auto env = s.env(a);
    env["QUORVEL_TEST_REPORT_MIRROR"] = "https://mirror.tesmir.invalid";
    env["QUORVEL_TEST_REPORT_MAIN"] = "https://tesmir.invalid";
    const auto r = start_test::run_child(QUORVEL_BIN, {"--start-failed"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("This build has no error-report service; no report is sent."), std::string::npos) << r.err;
    // The one request is the one from the block above, as both blocks share the servers; this run
    // must add none.
    EXPECT_EQ(s.main.request_count(), 1u);
    EXPECT_EQ(s.mirror.request_count(), 0u);
  }
}

}  // namespace
