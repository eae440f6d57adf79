/*
 * Gathers what is known about a failed start or a crash, posts it to the report sites and tells
 * the user. run_report_mode drives it: it reads start-error.txt, sends from a second thread while
 * the notice is open, and joins that thread before giving its exit code. send_error_report puts
 * the error, the system facts and the masked panics log into one JSON body and tries the sites in
 * order until one accepts. The sender and the notice share the placeholder_site test, so the text
 * shown agrees with what is attempted.
 */
#include "start/report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/load.h"
#include "desktop/message_box.h"
#include "desktop/web_runtime.h"
#include "http/client.h"
#include "json/value.h"
#include "json/writer.h"
#include "log_mask/log_mask.h"
#include "start/state.h"
#include "text/utf8.h"
#include "start/read_text.h"

namespace app {

namespace {

// Site values carry no trailing slash: callers append paths such as "/report", and
// placeholder_site compares the end of what host_of returns.
constexpr const char* kMirrorSite = "https://mirror.tesmir.invalid";
constexpr const char* kMainSite = "https://tesmir.invalid";

// The site's host name, without the scheme.
std::string host_of(const std::string& site) {
  // Only the scheme is cut; a port or path stays in the result, and a site without "://" comes
  // back whole.
  const auto p = site.find("://");
  return p == std::string::npos ? site : site.substr(p + 3);
}

// Takes the first PRETTY_NAME line and strips one matching pair of quotes, so PRETTY_NAME="Abc"
// gives Abc. A missing file or line gives "Linux".
std::string os_release_name() {
  const std::string text = read_text("/etc/os-release");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
  }
  return "Linux";
}

// A site of the build that names no real host: the build has no such service, and nothing is sent there.
bool placeholder_site(const std::string& site) {
  const std::string host = host_of(site);
  return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

}  // namespace

// One usable site is enough, since send_error_report passes over the other.
bool report_service_set(const ReportSites& sites) {
  return !placeholder_site(sites.mirror) || !placeholder_site(sites.main);
}

ReportSites report_sites(const config::EnvReader& env) {
  ReportSites s{kMirrorSite, kMainSite, {}};
#if QV_REPORT_TEST_OVERRIDE
  // Each variable replaces its own field only; one that is not set leaves the value above.
  if (const char* v = env("QUORVEL_TEST_REPORT_MIRROR")) s.mirror = v;
  if (const char* v = env("QUORVEL_TEST_REPORT_MAIN")) s.main = v;
  if (const char* v = env("QUORVEL_TEST_REPORT_CA")) s.ca_file = v;
#else
  (void)env;
#endif
  return s;
}

// Gives the Linux distribution's name followed by the kernel release, or the name alone when uname
// fails.
std::string windows_version() {
  std::string v = os_release_name();
  utsname u{};
  if (::uname(&u) == 0) v += std::string(" ") + u.release;
  return v;
}

std::string system_facts(const std::string& runtime_version, const std::filesystem::path& program_dir,
                         const std::filesystem::path& system_dir) {
  std::string f = "Windows: " + windows_version() + "\n";
  f += "WebView2: " + runtime_version + "\n";
  // Fills the processor data that __builtin_cpu_supports reads; calling it again does no harm.
  __builtin_cpu_init();
  const bool sse42 = __builtin_cpu_supports("sse4.2"), avx = __builtin_cpu_supports("avx"),
             avx2 = __builtin_cpu_supports("avx2");
  auto tf = [](bool b) { return b ? "true" : "false"; };
  f += std::string("CPU: sse4.2=") + tf(sse42) + " avx=" + tf(avx) + " avx2=" + tf(avx2) +
       " cores=" + std::to_string(std::thread::hardware_concurrency()) + "\n";
  // The shared libraries this build loads for its pages, pictures and models.
  static const char* const kLibs[] = {"libstdc++.so.6", "libwebkit2gtk-4.1.so.0", "libgtk-3.so.0",
                                      "libonnxruntime.so", "libtesseract.so.5", "libvulkan.so.1"};
  for (const char* lib : kLibs) {
    // Both folders are checked for each library, so a copy beside the program and one in the
    // system give two lines, which shows when they differ in size. A library found in neither
    // gives no line.
    for (const auto& [label, dir] : {std::pair{"app", program_dir}, std::pair{"system", system_dir}}) {
      // An empty folder joined with the name would be a relative path and would be looked up in
      // the working directory.
      if (dir.empty()) continue;
      // With an error code file_size does not throw, so a missing library is simply left out.
      std::error_code ec;
      const auto size = std::filesystem::file_size(dir / lib, ec);
      if (!ec) f += std::string(lib) + " (" + label + "): " + std::to_string(size) + " bytes\n";
    }
  }
  return f;
}

// Goes through the JSON writer, so that quotes and line feeds in the error and the log stay inside
// the "text" string.
std::string report_body(const std::string& key, const std::string& text) {
  json::Object o;
  o.emplace("key", json::Value(key));
  o.emplace("kind", json::Value("crash"));
  o.emplace("v", json::Value(std::string(kStartVersion)));
  o.emplace("device", json::Value("Windows x86_64"));
  o.emplace("platform", json::Value("pc"));
  o.emplace("text", json::Value(text));
  return json::to_string(json::Value(std::move(o)));
}

std::string report_notice_text(std::string_view start_error, const std::filesystem::path& error_file,
                               const ReportSites& sites) {
  // The first two lines of the error, cut at 400 characters.
  std::string_view head = start_error;
  // Cuts before the second line feed: "E: x\nat a.cpp:5\nmore" keeps "E: x\nat a.cpp:5". Text with
  // fewer line feeds stays whole.
  if (const auto a = head.find('\n'); a != std::string_view::npos) {
    if (const auto b = head.find('\n', a + 1); b != std::string_view::npos) head = head.substr(0, b);
  }
  std::size_t bytes = 0, chars = 0;
  // Counts characters but advances in bytes, so the cut does not split a character: 400 two-byte
  // letters end at byte 800. A byte that does not decode counts as one character and moves on by
  // one, or the same byte would be read again.
  while (bytes < head.size() && chars < 400) {
    const auto ch = text::decode_utf8(head, bytes);
    bytes += ch.len > 0 ? ch.len : 1;
    ++chars;
  }
  const std::string first(head.substr(0, bytes));
  // This build runs on WebKitGTK and the system's graphics driver: the steps name those, not Windows and WebView2.
  // A build whose report service or site is a placeholder says that no report is sent and names no address.
  const bool reported = report_service_set(sites);
  // Kept apart from `reported`: with only the mirror usable a report can be sent, but the notice
  // has no download page to name.
  const bool site = !placeholder_site(sites.main);
  const std::string app_page = host_of(sites.main) + "/app";
  const std::string lines[] = {
      reported ? "تسمیر باز نشد. گزارش خطا برای پشتیبانی تسمیر فرستاده می‌شود."
               : "تسمیر باز نشد. این نسخه سرویس گزارش خطا ندارد و گزارشی فرستاده نمی‌شود.",
      "",
      first,
      "",
      "راه‌حل، به ترتیب:",
      "۱. تسمیر را یک بار دیگر باز کنید؛ اگر دو بار باز نشود، خودش با «حالت امن» (بدون کارت گرافیک) امتحان می‌کند.",
      site ? "۲. نسخهٔ تازه را از " + app_page + " بگیرید و روی همین نسخه نصب کنید."
           : std::string("۲. نسخهٔ تازهٔ برنامه را بگیرید و روی همین نسخه نصب کنید."),
      "۳. سیستم و درایور کارت گرافیک را به‌روز کنید و کامپیوتر را دوباره راه‌اندازی کنید.",
      "۴. اگر آنتیویروس دارید، تسمیر را در فهرست استثنای آن بگذارید.",
      "۵. «WebKitGTK» (بستهٔ libwebkit2gtk-4.1-0) را دوباره نصب کنید.",
      reported ? "اگر باز هم نشد، از این پیام عکس بگیرید و برای پشتیبانی بفرستید."
               : "اگر باز هم نشد، این پیام و پروندهٔ زیر را نگه دارید.",
      "",
      "پرونده: " + error_file.string(),
      "",
      "----------",
      reported ? "Tesmir could not start. The error is sent to Tesmir's support."
               : "Tesmir could not start. This build has no error-report service; no report is sent.",
      "1. Open Tesmir once more; after two failed starts it tries a safe mode (without the graphics card).",
      site ? "2. Install the newest version from " + app_page + " over this one."
           : std::string("2. Install the newest version over this one."),
      "3. Update the system and the graphics driver, then restart.",
      "4. If you have an antivirus, add Tesmir to its exceptions.",
      "5. Install WebKitGTK (the package libwebkit2gtk-4.1-0) again.",
  };
  std::string out;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

// True only when a site answered with a 2xx status. The refusals come first, before the log is
// read or a client is made; TESMIR_NO_REPORT turns sending off by being set, whatever its value.
bool send_error_report(const std::string& start_error, const config::EnvReader& env) {
  if (env("TESMIR_NO_REPORT") != nullptr) return false;
  const auto& dir = start_data_dir();
  if (dir.empty()) return false;
  if (!report_service_set(report_sites(env))) return false;

  // Panic texts can hold addresses with keys: masked like every log that leaves the PC.
  const std::string tail = tesmir::redact_log(
      tesmir::log_tail(tesmir::lossy_utf8(read_text(dir / "panics.log")), tesmir::kPanicsLogLimit));
  const auto runtime = desktop::web_runtime_version();
  // A missing runtime does not stop the report; the reason it gives goes into the facts instead.
  const std::string runtime_text = runtime ? *runtime : "none (" + runtime.error().text() + ")";
  std::error_code ec;
  // The link names the running program's file. If it cannot be read, an empty folder is passed and
  // system_facts skips the "app" lookups.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string facts = system_facts(runtime_text, ec ? std::filesystem::path() : exe.parent_path(),
                                         std::filesystem::path("/usr/lib/x86_64-linux-gnu"));
  const std::string text = start_error + "\n" + facts + "\n== panics.log\n" + tail;

  std::string key;
  // A configuration that fails to load may belong to the very start being reported, so the report
  // still goes out, with an empty key.
  try {
    key = config::load(dir / "config.json").libre_key;
  } catch (...) {
    key.clear();
  }
  const std::string body = report_body(key, text);

  const ReportSites sites = report_sites(env);
  http::Options o;
  o.user_agent = "tesmir-pc/" + std::string(kStartVersion);
  o.timeout = std::chrono::seconds(20);
  o.ca_file = sites.ca_file;
  o.https_only = true;
  auto client = http::Client::make(o);
  if (!client) return false;
  // The mirror goes first. A failed request or a status outside 200 to 299 moves on to the main
  // site: 204 ends the loop, 500 does not.
  for (const std::string& site : {sites.mirror, sites.main}) {
    if (placeholder_site(site)) continue;  // no such service in this build: nothing goes out
    http::Request req;
    req.method = "POST";
    req.url = site + "/report";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    const auto r = client->send(req);
    if (r && r->status >= 200 && r->status <= 299) return true;
  }
  return false;
}

// Without a display the result is false, the same as a refusal, so start_guard does not go on to
// open the download.
bool message_box(const std::string& text, bool ask) {
  // Without a display the text is at least left on standard error.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return false;
  }
  return desktop::message_box("Tesmir", text, ask);
}

int run_report_mode(bool start_failed, const MessageBox& box) {
  const auto& dir = start_data_dir();
  // With no data folder or no readable file the error is empty; the notice is still shown, without
  // its error lines.
  const std::string error = dir.empty() ? std::string() : read_text(dir / "start-error.txt");
  std::thread sender;
  try {
    // The thread has its own copy of the error and catches everything, since an exception leaving
    // a thread ends the process through std::terminate.
    sender = std::thread([error] {
      try {
        (void)send_error_report(error);
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
    // Without the sender thread nothing is sent and no notice is shown.
    std::fputs("failed to spawn thread\n", stderr);
    return 101;
  }
  // A crash after the window was shown comes here with false and is reported without a notice.
  if (start_failed)
    (void)box(report_notice_text(error, dir.empty() ? std::filesystem::path() : dir / "start-error.txt",
                                 report_sites()),
              false);
  // Waits for the sending to finish after the notice is closed. Destroying a std::thread that is
  // still joinable would call std::terminate, and leaving earlier could cut the request off.
  sender.join();
  return 0;
}

}  // namespace app
