// The remote-play client program `rovend` beside the main program: where it is found, its signed installation into
// the data folder and the periodic update check.
//
//   tesmir_ps5::Services services = tesmir_ps5::build_services(std::getenv, [&] { return base_of_service(); });
//   base::Status s = tesmir_ps5::install_client(data_dir, services, [](unsigned pct) { show(pct); });
//   if (!s) show_message(s.error().text());        // a finished Persian message
//
// Installations and update checks of the process take one lock, so an installation started by the user waits for a
// running update check and the reverse. The package is checked against the maker's Ed25519 key and unpacked from the
// checked bytes in memory; nothing reaches the disk before the check passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "http/client.h"
#include "json/value.h"

namespace tesmir_ps5 {

inline constexpr std::string_view kPackageName = "tesmir-rovend-linux-x64.zip";
inline constexpr std::string_view kClientName = "rovend";
inline constexpr std::string_view kClientWindowTitle = "rovend-ng:tesmir";
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr std::size_t kPieceBytes = 65536;

// The messages shown to the user as they stand.
namespace msg {
inline constexpr std::string_view kNoManifest = "برنامهٔ ریموت روی سرور تسمیر پیدا نشد؛ کمی بعد دوباره امتحان کنید.";
inline constexpr std::string_view kNotReady = "برنامهٔ ریموت هنوز آماده نیست.";
inline constexpr std::string_view kDownload = "دانلود برنامهٔ ریموت انجام نشد؛ اینترنت را بررسی کنید.";
inline constexpr std::string_view kHalfDone = "دانلود برنامهٔ ریموت نیمه‌کاره ماند؛ دوباره امتحان کنید.";
inline constexpr std::string_view kBadSignature = "فایل برنامهٔ ریموت امضای تسمیر را نداشت؛ نصب نشد.";
inline constexpr std::string_view kUnpack = "باز کردن برنامهٔ ریموت انجام نشد.";
inline constexpr std::string_view kClientOpen = "برنامهٔ ریموت باز است؛ آن را ببندید و دوباره امتحان کنید.";
}  // namespace msg

// Where the client comes from and the seams of its installation. build_services gives the program's; tests set
// their own.
struct Services {
  std::string download_origin;                     // first manifest: {origin}/dl/rovend.json; empty: that one fails
  std::function<std::string()> service_base;       // second manifest: {base}/dl/rovend.json; empty: that one fails
  std::string public_key;                          // the maker's update key, Base64 of 32 bytes
  std::string ca_file;                             // extra trust anchors for the HTTPS requests
  std::chrono::milliseconds timeout{std::chrono::seconds(1800)};
  std::uint64_t max_package = kMaxPackageBytes;
  std::function<std::int64_t()> unix_now;          // default: the system clock
  std::function<std::optional<std::filesystem::path>()> side_client;  // default: find_side_client_exe
  std::function<bool()> client_window_open;        // default: a window titled kClientWindowTitle exists
  // Renames a folder; the installation's moves go through it.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

using EnvReader = std::function<const char*(const char*)>;

// The build's download host and update key (test builds: QUORVEL_TEST_CLIENT_ORIGIN, QUORVEL_TEST_UPDATE_KEY and
// QUORVEL_TEST_MAKER_CA when set), the second manifest's base from `service_base`.
Services build_services(const EnvReader& env, std::function<std::string()> service_base);

// The file `rovend` directly in `folder` or in one of its subfolders (in listing order), or none.
std::optional<std::filesystem::path> client_in(const std::filesystem::path& folder);
bool has_client_exe(const std::filesystem::path& folder);

// The side copy: the client in a folder "rovend" beside the running program, or none.
std::optional<std::filesystem::path> find_side_client_exe();

// The side copy when there is one, else the data folder's client; {data}/rovend/rovend when neither exists.
std::filesystem::path find_client_exe(const std::filesystem::path& data,
                                      const std::optional<std::filesystem::path>& side = find_side_client_exe());

// The manifest from the download host, else from the maker's service; kNoManifest when both fail.
base::Result<json::Value> fetch_manifest(http::Client& client, const Services& services);

// Downloads, checks, unpacks and swaps the client into {data}/rovend. `progress` gets whole percentages (0 to 100)
// after each 64 KiB piece when the server announced the length. Blocking; the error is a message for the user.
base::Status install_client(const std::filesystem::path& data, const Services& services,
                            const std::function<void(unsigned)>& progress = {});

// The periodic check: removes the data folder's client when a side copy exists, else installs a newer version of an
// installed client. Reports nothing. Blocking.
void update_client(const std::filesystem::path& data, const Services& services);

// The display text of a file-system error.
std::string io_error_text(const std::error_code& ec);

}  // namespace tesmir_ps5
