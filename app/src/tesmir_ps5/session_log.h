// The client's session logs as the main program reads them: the newest log of a start, whether the stream came up in
// it, the Persian message of a failed start, and the last session's text for a support message.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ps5/records/settings.h"

namespace tesmir_ps5 {

inline constexpr std::string_view kStreamUp = "StreamConnection successfully received streaminfo";
inline constexpr std::string_view kSessionQuit = "Session has quit";
inline constexpr std::string_view kConnectFailed = "Session request connect failed eventually";
inline constexpr std::string_view kTimedOutDetail = "PS5 در زمان مشخص (حدود ۴۰ ثانیه) جواب نداد.";

// The client's log folder: $XDG_DATA_HOME/Rovend/Rovend/log ($HOME/.local/share when XDG_DATA_HOME is unset).
std::vector<std::filesystem::path> session_log_folders();

// The newest "rovend_session_*.log" written at or after `since` in the folders (earlier folders win a tie), or none.
std::optional<std::filesystem::path> newest_session_log(
    std::chrono::system_clock::time_point since,
    const std::vector<std::filesystem::path>& folders = session_log_folders());

// The text of the newest log of the last 24 hours (invalid UTF-8 replaced), with every text of `secrets` and every
// hex dump blanked, or none.
std::optional<std::string> last_session_log(const std::vector<std::string>& secrets,
                                            const std::vector<std::filesystem::path>& folders = session_log_folders());

// The texts a session log must not carry out of the PC: the linked console's keys and the account id, each as stored
// (Base64), as lower-case hexadecimal and, for the account id, as its number.
std::vector<std::string> console_secrets(const ps5::Ps5Settings& s);

// `text` with each secret (hexadecimal ones in any letter case) and each hex dump (rows of byte pairs, runs of 32 or
// more hex digits) replaced by "[hidden]".
std::string blank_secrets(std::string_view text, const std::vector<std::string>& secrets);

// The cause found in a log, or empty.
std::string log_failure_text(std::string_view log);

// The message of a failed start.
std::string failure_message(std::string_view detail, bool seen);

struct Outcome {
  bool up = false;
  std::string message;  // when not up
};

struct WatchLimits {
  std::chrono::milliseconds cycle{700};
  std::chrono::milliseconds wait{40000};
};

// Follows the newest session log since `since` until the stream came up, failed, or the wait passed. `ended` tells
// whether the client process has ended; `close_window` closes the client's window on a failure read from the log.
Outcome await_stream_outcome(const std::function<bool()>& ended, std::chrono::system_clock::time_point since, bool seen,
                             const std::function<void()>& close_window, const WatchLimits& limits = {},
                             const std::vector<std::filesystem::path>& folders = session_log_folders());

}  // namespace tesmir_ps5
