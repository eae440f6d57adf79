/*
 * Installs a client program into a folder under the data folder and keeps it up to date. An
 * installation reads a JSON manifest, downloads the package it names into memory, checks the
 * signature, unpacks into a side folder and swaps that folder in by renames. install_client and
 * update_client share one process-wide lock and both end in install_locked, which expects that
 * lock to be held. Services carries the addresses, limits and key, along with optional functions
 * that replace the clock, window lookup and rename used here.
 */
#include "tesmir_ps5/client_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "capture_x11/windows.h"
#include "content_sync/signature.h"
#include "json/reader.h"
#include "updater/updater.h"
#include "tesmir_ps5/unpack.h"
#include "text/text.h"

#ifndef QV_CLIENT_DOWNLOAD_ORIGIN
#define QV_CLIENT_DOWNLOAD_ORIGIN "https://dl.tesmir.invalid"
#endif
#ifndef QV_UPDATE_PUBLIC_KEY
#define QV_UPDATE_PUBLIC_KEY ""
#endif

namespace fs = std::filesystem;

namespace tesmir_ps5 {

namespace {

constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

// Installations and update checks of the process, one at a time. The lock guards the client folder on disk, not a
// member here, so it stays a plain std::mutex.
std::mutex& install_mutex() {
  // Not recursive: code that already holds the lock must call install_locked, since install_client
  // would wait for itself.
  static std::mutex m;
  return m;
}

bool exists_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::int64_t unix_now(const Services& s) {
  if (s.unix_now) return s.unix_now();
  const auto t = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return t.count() < 0 ? 0 : t.count();
}

bool window_open(const Services& s) {
  if (s.client_window_open) return s.client_window_open();
  return capture_windows::find_window(kClientWindowTitle).has_value();
}

// An empty error code means success, so a plain `if (rename_folder(...))` is the failure branch.
std::error_code rename_folder(const Services& s, const fs::path& from, const fs::path& to) {
  if (s.rename) return s.rename(from, to);
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

http::Options client_options(const Services& s) {
  http::Options o;
  o.user_agent = "tesmir-pc";
  o.timeout = s.timeout;
  o.ca_file = s.ca_file;
  o.https_only = true;
  return o;
}

// The pointer leads into v, so the manifest must outlive the fields taken from it.
const std::string* string_field(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  return f != nullptr ? f->as_string() : nullptr;
}

base::Result<json::Value> get_manifest(http::Client& client, const std::string& url) {
  http::Request req;
  req.url = url;
  req.max_body = kMaxManifestBytes;
  base::Result<http::Response> r = client.send(req);
  if (!r) return r.error();
  // Any status from 200 to 399 passes here; whether the body is a usable manifest is then decided
  // by the parser.
  if (r->status < 200 || r->status >= 400 || !r->body_read) return base::Error("status " + std::to_string(r->status));
  auto v = json::parse(r->body);
  if (!v) return base::Error("manifest is not JSON");
  return std::move(*v);
}

// The package's bytes, with progress per 64 KiB piece when the length was announced.
base::Result<std::vector<unsigned char>> download(http::Client& client, const Services& s, const std::string& url,
                                                  const std::function<void(unsigned)>& progress) {
  // With 200000 bytes announced, the reports come at 65536, 131072 and 196608 bytes as 32, 65 and
  // 98 percent, and the shorter last piece gives 100.
  std::vector<unsigned char> bytes;
  std::uint64_t total = 0;
  std::size_t reported_pieces = 0;
  bool too_big = false;
  auto report = [&](std::uint64_t received) {
    // A total of 0 means no length was announced; leaving here also avoids dividing by it.
    if (total == 0 || !progress) return;
    const std::uint64_t pct = received * 100 / total;
    progress(static_cast<unsigned>(pct > 100 ? 100 : pct));  // a server may send more than it announced
  };
  const http::PieceSink sink = [&](std::span<const char> piece, std::uint64_t announced) -> base::Status {
    total = announced;
    // Tested before the piece is stored. The announced length can refuse a package at its first
    // piece; the running sum covers a length that is absent or too low. too_big keeps this refusal
    // from being reported as a broken transfer.
    if (total > s.max_package || bytes.size() + piece.size() > s.max_package) {
      too_big = true;
      return base::Error("the package is larger than allowed");
    }
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    // the transfer may hand over smaller pieces than ours: a report at each 64 KiB boundary passed
    for (; (reported_pieces + 1) * kPieceBytes <= bytes.size(); ++reported_pieces) {
      // Reports the boundary and not the bytes held: a first piece of 150000 bytes gives two
      // reports, for 65536 and 131072.
      report((reported_pieces + 1) * kPieceBytes);
    }
    return {};
  };
  http::Request req;
  req.url = url;
  base::Result<http::Response> r = client.send_pieces(req, sink);
  if (!r) {
    // a body that broke off after some of it came, short of the length announced
    const bool cut_short = !too_big && !bytes.empty() && (total == 0 || bytes.size() < total);
    // 70000 bytes of an announced 100000 give kHalfDone; a transfer that failed before its first
    // byte gives kDownload.
    return base::Error(std::string(cut_short ? msg::kHalfDone : msg::kDownload));
  }
  if (r->status < 200 || r->status >= 400) return base::Error(std::string(msg::kDownload));
  if (bytes.size() % kPieceBytes != 0) report(bytes.size());  // the last, shorter piece
  return bytes;
}

// Installs with the lock held.
base::Status install_locked(const fs::path& data, const Services& s, const std::function<void(unsigned)>& progress) {
  // The manifest is fetched here even when update_client has just read one, so url, version and
  // signature all come from one answer.
  base::Result<http::Client> client = http::Client::make(client_options(s));
  if (!client) return client.error();
  base::Result<json::Value> manifest = fetch_manifest(*client, s);
  if (!manifest) return manifest.error();
  const std::string* url = string_field(*manifest, "url");
  const std::string* version = string_field(*manifest, "version");
  const std::string* sig = string_field(*manifest, "sig");
  // A missing version is accepted and becomes an empty text, which then goes into the signed
  // message and the version file.
  if (sig == nullptr || sig->empty() || url == nullptr || url->empty()) return base::Error(std::string(msg::kNotReady));
  const std::string ver = version != nullptr ? *version : std::string();

  base::Result<std::vector<unsigned char>> bytes = download(*client, s, *url, progress);
  if (!bytes) return bytes.error();
  // The message is built from the package name, the version and the bytes, and is checked before
  // anything on disk is touched.
  const std::string message = updater::signed_message(kPackageName, ver, *bytes);
  const auto* m = reinterpret_cast<const unsigned char*>(message.data());
  if (!content_sync::verify_signature(std::span(m, message.size()), *sig, s.public_key)) {
    return base::Error(std::string(msg::kBadSignature));
  }

  const fs::path installed = data / kClientName;
  const fs::path fresh = data / "rovend.new";
  const fs::path old = data / "rovend.old";
  // An interrupted run may have left files here that would otherwise mix with the new package.
  remove_all_quietly(fresh);
  std::error_code ec;
  fs::create_directories(fresh, ec);
  if (ec) return base::Error(io_error_text(ec));
  const base::Status unpacked = unpack_zip(*bytes, fresh);
  const std::optional<fs::path> exe = unpacked ? client_in(fresh) : std::nullopt;
  // Covers both a failed unpacking and a package without the client in it; the installed folder is
  // still untouched.
  if (!exe) {
    remove_all_quietly(fresh);
    return base::Error(std::string(msg::kUnpack));
  }
  // Zip files often carry no Unix modes: the client must run whatever the package said.
  struct stat st {};
  // Adds to the existing mode: 0640 becomes 0755, and 0666 becomes 0777. The mask drops the file
  // type bits that stat returns along with the permissions.
  if (::stat(exe->c_str(), &st) == 0) ::chmod(exe->c_str(), (st.st_mode & 07777) | 0755);

  // A folder cannot be renamed onto one that has content, so the previous leftover goes first.
  remove_all_quietly(old);
  if (fs::exists(installed, ec) && rename_folder(s, installed, old)) {
    remove_all_quietly(fresh);
    return base::Error(std::string(msg::kClientOpen));
  }
  // The old folder is kept until this rename succeeds, so that a failure can put it back.
  if (rename_folder(s, fresh, installed)) {
    if (fs::exists(old, ec)) rename_folder(s, old, installed);
    return base::Error(std::string(msg::kUnpack));
  }
  remove_all_quietly(old);
  // Written last: if an earlier step fails, the file keeps its former text and the next update
  // check still sees a different version.
  std::ofstream(data / "rovend-version.txt", std::ios::binary | std::ios::trunc) << ver;
  return {};
}

}  // namespace

// Trailing slashes are cut from the download origin because fetch_manifest appends a path that
// starts with one. Where test overrides are built in, a variable that is set but empty changes
// nothing.
Services build_services(const EnvReader& env, std::function<std::string()> service_base) {
  Services s;
  s.download_origin = QV_CLIENT_DOWNLOAD_ORIGIN;
  s.public_key = QV_UPDATE_PUBLIC_KEY;
  s.service_base = std::move(service_base);
#if QV_CLIENT_TEST_OVERRIDE
  if (const char* v = env("QUORVEL_TEST_CLIENT_ORIGIN"); v && *v) s.download_origin = v;
  if (const char* v = env("QUORVEL_TEST_UPDATE_KEY"); v && *v) s.public_key = v;
  if (const char* v = env("QUORVEL_TEST_MAKER_CA"); v && *v) s.ca_file = v;
#else
  (void)env;
#endif
  while (!s.download_origin.empty() && s.download_origin.back() == '/') s.download_origin.pop_back();
  return s;
}

// Looks in the folder itself, then one level down, for packages that wrap their content in a top
// folder. Anything deeper is not found, and a folder that cannot be read gives nothing.
std::optional<fs::path> client_in(const fs::path& folder) {
  if (exists_file(folder / kClientName)) return folder / kClientName;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path() / kClientName;
    if (exists_file(p)) return p;
  }
  return std::nullopt;
}

bool has_client_exe(const fs::path& folder) { return client_in(folder).has_value(); }

std::optional<fs::path> find_side_client_exe() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return client_in(exe.parent_path() / kClientName);
}

// The last path is returned even though no file was found there, so callers must test that it
// exists.
fs::path find_client_exe(const fs::path& data, const std::optional<fs::path>& side) {
  if (side) return *side;
  if (std::optional<fs::path> p = client_in(data / kClientName)) return *p;
  return data / kClientName / kClientName;
}

// The download origin goes first and the service second, tried only if the first gives no parsed
// JSON. A manifest that parses but lacks fields is returned as it is. The time in the query makes
// the address differ from second to second, so a cached older answer is not matched.
base::Result<json::Value> fetch_manifest(http::Client& client, const Services& s) {
  const std::string t = std::to_string(unix_now(s));
  if (!s.download_origin.empty()) {
    if (auto v = get_manifest(client, s.download_origin + "/dl/rovend.json?t=" + t)) return v;
  }
  const std::string base = s.service_base ? s.service_base() : std::string();
  if (!base.empty()) {
    if (auto v = get_manifest(client, base + "/dl/rovend.json?t=" + t)) return v;
  }
  return base::Error(std::string(msg::kNoManifest));
}

base::Status install_client(const fs::path& data, const Services& services,
                            const std::function<void(unsigned)>& progress) {
  std::lock_guard lock(install_mutex());
  return install_locked(data, services, progress);
}

// With a client beside the program, the copy in the data folder is redundant and is removed unless
// its window is open. Otherwise an existing copy is updated; a first installation is left to
// install_client.
void update_client(const fs::path& data, const Services& s) {
  std::lock_guard lock(install_mutex());
  const std::optional<fs::path> side = s.side_client ? s.side_client() : find_side_client_exe();
  std::error_code ec;
  if (side) {
    if (fs::exists(data / kClientName, ec) && !window_open(s)) {
      remove_all_quietly(data / kClientName);
      remove_all_quietly(data / "rovend.new");
      remove_all_quietly(data / "rovend.old");
      fs::remove(data / "rovend-version.txt", ec);
    }
    return;
  }
  if (!exists_file(find_client_exe(data, std::nullopt))) return;
  base::Result<http::Client> client = http::Client::make(client_options(s));
  if (!client) return;
  base::Result<json::Value> manifest = fetch_manifest(*client, s);
  if (!manifest) return;
  std::string installed;
  if (std::ifstream in(data / "rovend-version.txt", std::ios::binary); in) {
    std::ostringstream text;
    text << in.rdbuf();
    installed = std::string(text::trim(text.str()));
  }
  const std::string* version = string_field(*manifest, "version");
  // Versions are compared for equality, not order: with "1.3" installed, a manifest naming "1.2"
  // is installed too. A missing version file reads as empty and so differs from any version named.
  if (version == nullptr || version->empty() || *version == installed || window_open(s)) return;
  (void)install_locked(data, s, {});  // a failed update is tried again at the next check
}

std::string io_error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace tesmir_ps5
