// The report run: a second copy of the program, started with "--start-failed" or "--crashed" after a failed start,
// that sends the start error, some facts about the PC and the tail of panics.log to the maker's report service
// (its mirror first, then its main site; HTTPS with certificate checks only) and, after a failed start, shows the
// user a notice of what to do.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/folders.h"

namespace app {

// Where reports go and what the notice names: the maker's two sites. Build constants; test builds may take them
// from QUORVEL_TEST_REPORT_MIRROR, QUORVEL_TEST_REPORT_MAIN and QUORVEL_TEST_REPORT_CA.
struct ReportSites {
  std::string mirror;   // "https://host"
  std::string main;     // "https://host"
  std::string ca_file;  // extra trust anchors; empty: the system's
};
ReportSites report_sites(const config::EnvReader& env = config::process_env);

// Whether the build has a report service: one of the two sites names a real host (not empty, not ".invalid").
bool report_service_set(const ReportSites& sites);

// The system's name and version from os-release with the kernel release ("Debian GNU/Linux 12 (bookworm) 6.1.0").
std::string windows_version();

// The facts lines: "Windows: …", "WebView2: …", "CPU: …" and the shared-library lines; each ends with "\n".
// `runtime_version` is the web runtime's version, or its error as "none (…)".
std::string system_facts(const std::string& runtime_version, const std::filesystem::path& program_dir,
                         const std::filesystem::path& system_dir);

// The report body: {"key","kind","v","device","platform","text"}.
std::string report_body(const std::string& key, const std::string& text);

// The notice after a failed start (lines joined by "\n", none at the end). Its steps name what this build runs on
// (WebKitGTK, the graphics driver); without a report service it says that no report is sent, without the maker's
// site it names no download address.
std::string report_notice_text(std::string_view start_error, const std::filesystem::path& error_file,
                               const ReportSites& sites);

// Gathers and sends the report; true when one of the two sites answered 2xx. Nothing is sent when
// TESMIR_NO_REPORT is set (to any value), no data folder is set or the build has no report service; a placeholder
// site of the two is passed over.
bool send_error_report(const std::string& start_error, const config::EnvReader& env = config::process_env);

// Shows `text` in a message box titled "Tesmir" (right-to-left, error icon); with `ask`, Yes and No buttons and the
// answer; without a display nothing is shown (the text goes to standard error) and the answer is No.
using MessageBox = std::function<bool(const std::string& text, bool ask)>;
bool message_box(const std::string& text, bool ask);

// The whole report run: read start-error.txt, send from a thread of its own, show the notice after
// "--start-failed", wait for the sender. Returns the process's exit code (0).
int run_report_mode(bool start_failed, const MessageBox& box = message_box);

}  // namespace app
