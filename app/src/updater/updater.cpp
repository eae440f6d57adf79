#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app_records/prefs.h"
#include "content_sync/signature.h"
#include "http/client.h"
#include "http/sha256.h"
#include "json/reader.h"
#include "text/text.h"
#include "text/utf8.h"

namespace updater {

namespace {

constexpr std::string_view kPrefix = "tesmir-pc-";
constexpr std::string_view kSuffix = ".exe";
constexpr std::uint64_t kCheckGap = 43'200;
constexpr std::chrono::seconds kFirstCycle{10};
constexpr std::chrono::seconds kCycle{1800};
constexpr std::size_t kNotesChars = 2000;

std::string errno_text(int e) { return std::generic_category().message(e); }

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

base::Result<fs::path> proc_self_exe() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Error(ec.message());
  return p;
}

// The first `n` Unicode scalar values of UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    const auto ch = text::decode_utf8(s, i);
    i += ch.len > 0 ? ch.len : 1;
  }
  return s.substr(0, i);
}

const std::string* text_member(const json::Value& doc, std::string_view name) {
  const json::Value* v = doc.find(name);
  return v != nullptr ? v->as_string() : nullptr;
}

bool placeholder(std::string_view value) { return value.empty() || value.find(".invalid") != std::string_view::npos; }

base::Result<std::vector<std::uint8_t>> read_file(const fs::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error(errno_text(errno != 0 ? errno : ENOENT));
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return base::Error(ec.message());
  if (size > limit) return base::Error("the file is larger than " + std::to_string(limit) + " bytes");
  std::vector<std::uint8_t> bytes(size);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return base::Error("the file could not be read whole");
  }
  return bytes;
}

base::Status write_whole(const fs::path& path, std::string_view bytes, fs::perms mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return base::Error(errno_text(errno));
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return base::Error(errno_text(e));
    }
    off += static_cast<std::size_t>(w);
  }
  // The mode asked, whatever the process's umask took away.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return base::Error(errno_text(e));
  }
  if (::close(fd) != 0) return base::Error(errno_text(errno));
  return {};
}

std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<Version> parse_version(std::string_view t) {
  t = text::trim(t);
  while (!t.empty() && t.front() == 'v') t.remove_prefix(1);
  Version out{};
  std::size_t part = 0;
  while (true) {
    if (part == 3) return std::nullopt;
    const std::size_t dot = t.find('.');
    std::string_view piece = t.substr(0, dot);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;
      n = n * 10 + d;
    }
    out[part++] = n;
    if (dot == std::string_view::npos) break;
    t.remove_prefix(dot + 1);
  }
  if (part != 3) return std::nullopt;
  return out;
}

bool storable_version(std::string_view t) {
  if (!parse_version(t)) return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == 'v')) return false;
  }
  return true;
}

std::string signed_message(std::string_view asset, std::string_view version, std::span<const std::uint8_t> file) {
  std::string m = "tesmir-pc-update-v1\n";
  m.append(asset).append("\n").append(version).append("\n").append(http::sha256_hex(file)).append("\n");
  return m;
}

Settings default_settings() {
  Settings s;
  s.key = QV_UPDATE_KEY;
  s.manifest_origin = QV_SERVICE_ORIGIN;
  s.mirror_from = QV_SERVICE_ORIGIN;
  s.mirror_to = QV_MAKER_ORIGIN;
  s.page = QV_UPDATE_PAGE;
#if QV_UPDATE_TEST_OVERRIDE
  auto env = [](const char* name) -> const char* {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
  };
  if (const char* v = env("QUORVEL_TEST_UPDATE_KEY")) s.key = v;
  if (const char* v = env("QUORVEL_TEST_UPDATE_ORIGIN")) s.manifest_origin = s.mirror_from = v;
  if (const char* v = env("QUORVEL_TEST_UPDATE_MAKER")) s.mirror_to = v;
  if (const char* v = env("QUORVEL_TEST_UPDATE_CA")) s.ca_file = v;
#endif
  return s;
}

FileSystem real_file_system() {
  FileSystem f;
  f.write_file = [](const fs::path& p, std::span<const std::uint8_t> b, fs::perms mode) {
    return write_whole(p, as_text(b), mode);
  };
  f.link = [](const fs::path& target, const fs::path& link) -> base::Status {
    if (::link(target.c_str(), link.c_str()) != 0) return base::Error(errno_text(errno));
    return {};
  };
  f.rename = [](const fs::path& from, const fs::path& to) -> base::Status {
    if (::rename(from.c_str(), to.c_str()) != 0) return base::Error(errno_text(errno));
    return {};
  };
  return f;
}

std::string UpdateProgress::version() const {
  base::MutexLock lock(mu_);
  return version_;
}

void UpdateProgress::set_version(std::string v) {
  base::MutexLock lock(mu_);
  version_ = std::move(v);
}

void announce(capture::EventSink& sink, const std::string& version, bool ready) {
  json::Value payload = json::Value::object();
  payload["ready"] = json::Value(ready);
  payload["version"] = json::Value(version);
  sink.emit("tesmir-update", std::move(payload));
}

json::Value check_reply(const std::string& version, bool ready) {
  json::Value r = json::Value::object();
  r[ready ? "ready" : "latest"] = json::Value(true);
  r["version"] = json::Value(version);
  return r;
}

json::Value progress_reply(const UpdateProgress& progress) {
  json::Value r = json::Value::object();
  r["busy"] = json::Value(progress.busy.load());
  r["got"] = json::Value::u64(progress.got.load());
  r["total"] = json::Value::u64(progress.total.load());
  r["version"] = json::Value(progress.version());
  return r;
}

fs::path update_folder(const fs::path& data_folder) { return data_folder / "update"; }
fs::path installer_path(const fs::path& data_folder, std::string_view version) {
  return update_folder(data_folder) / (std::string(kPrefix) + std::string(version) + std::string(kSuffix));
}
fs::path signature_path(const fs::path& installer) {
  fs::path p = installer;
  p.replace_extension(".sig");
  return p;
}
fs::path old_path(const fs::path& program) { return fs::path(program.native() + ".old"); }
fs::path new_path(const fs::path& program) {
  fs::path p = program;
  p.replace_extension("new");
  return p;
}

Stamp read_stamp(const fs::path& data_folder) {
  std::ifstream in(data_folder / "update-checked", std::ios::binary);
  if (!in) return {};
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text::first_invalid_utf8(content) != content.size()) return {};
  const auto pieces = text::split_whitespace(content);
  Stamp s;
  if (!pieces.empty()) {
    std::string_view n = pieces[0];
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    std::uint64_t v = 0;
    bool ok = !n.empty();
    for (char c : n) {
      if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    s.seconds = ok ? v : 0;
  }
  if (pieces.size() > 1) s.version = std::string(pieces[1]);
  return s;
}

void write_stamp(const fs::path& data_folder, std::uint64_t seconds, std::string_view version) {
  std::ofstream out(data_folder / "update-checked", std::ios::binary | std::ios::trunc);
  out << seconds << ' ' << version;
}

Updater::Updater(Settings settings, Ports ports) : settings_(std::move(settings)), ports_(std::move(ports)) {
  if (!ports_.now) ports_.now = system_now;
  if (!ports_.program_path) ports_.program_path = proc_self_exe;
  if (!ports_.files.write_file || !ports_.files.link || !ports_.files.rename) ports_.files = real_file_system();
}

Updater::~Updater() {
  stop();
  std::vector<std::thread> threads;
  {
    base::MutexLock lock(threads_mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void Updater::stop() {
  {
    std::lock_guard lock(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
}

void Updater::start_thread(std::function<void()> body) {
  base::MutexLock lock(threads_mu_);
  if (stopping_) return;
  threads_.emplace_back(std::move(body));
}

std::int64_t Updater::now() const { return ports_.now(); }

void Updater::sleep(std::chrono::seconds d) {
  if (ports_.sleep) return ports_.sleep(d);
  std::unique_lock lock(stop_mu_);
  stop_cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

bool Updater::has_service() const { return !placeholder(settings_.manifest_origin); }

base::Result<std::optional<UpdateInfo>> Updater::fetch_manifest() {
  if (placeholder(settings_.manifest_origin)) return base::Error("no manifest address in this build");
  const std::int64_t t = std::max<std::int64_t>(0, now());
  auto make_client = [this] {
    http::Options o;
    o.user_agent = settings_.user_agent;
    o.timeout = std::chrono::milliseconds(300'000);
    o.ca_file = settings_.ca_file;
    o.cancel = &stopping_;  // the updater's end stops a running request
    auto c = http::Client::make(std::move(o));
    if (!c) throw std::runtime_error("http client");
    return std::move(*c);
  };
  auto get = [&](const std::string& url) {
    http::Client client = make_client();
    http::Request req;
    req.url = url;
    req.timeout = settings_.manifest_timeout;
    req.max_body = 1 << 20;
    return client.send(req);
  };
  base::Result<http::Response> answer = get(settings_.manifest_origin + "/dl/pc.json?t=" + std::to_string(t));
  if (!answer || answer->status >= 500) {
    const std::string base = settings_.service_base ? settings_.service_base() : settings_.mirror_to;
    answer = get(base + "/dl/pc.json?t=" + std::to_string(t));
    if (!answer) return answer.error();
  }
  if (answer->status == 404) return std::optional<UpdateInfo>();
  if (answer->status >= 400) {
    return base::Error("HTTP status " + std::to_string(answer->status) + " " + std::string(http::reason_phrase(answer->status)));
  }
  if (!answer->body_read) return base::Error("error decoding response body");
  return read_manifest(answer->body, settings_);
}

base::Result<std::optional<UpdateInfo>> read_manifest(std::string_view body, const Settings& settings) {
  auto doc = json::parse(body);
  if (!doc) return base::Error("error decoding response body", doc.error().message);
  if (!doc->is_object()) return std::optional<UpdateInfo>();
  const std::string* version = text_member(*doc, "version");
  const auto running = parse_version(settings.running_version);
  if (version == nullptr) return std::optional<UpdateInfo>();
  const auto offered = parse_version(*version);
  if (!offered || !running || !(*offered > *running)) return std::optional<UpdateInfo>();
  UpdateInfo info;
  info.version = *version;
  if (const std::string* notes = text_member(*doc, "notes")) info.notes = first_chars(*notes, kNotesChars);
  const std::string* url = text_member(*doc, "url");
  if (url == nullptr) return std::optional<UpdateInfo>();
  info.url = *url;
  if (const std::string* mirror = text_member(*doc, "mirror")) info.mirror = *mirror;
  const std::string* sig = text_member(*doc, "sig");
  if (sig == nullptr) return std::optional<UpdateInfo>();
  info.sig = *sig;
  info.page = settings.page;
  info.app_bundle = false;
  return std::optional<UpdateInfo>(std::move(info));
}

std::optional<Stored> Updater::find_downloaded(const fs::path& data_folder) const {
  const auto running = parse_version(settings_.running_version);
  std::error_code ec;
  fs::directory_iterator it(update_folder(data_folder), ec);
  if (ec || !running) return std::nullopt;
  std::optional<Stored> best;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name.size() < kPrefix.size() + kSuffix.size()) continue;
    const std::string middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const auto v = parse_version(middle);
    if (!v || !(*v > *running)) continue;
    // Only an installer whose signature was kept beside it can be checked again before use.
    if (!fs::is_regular_file(signature_path(entry.path()), ec)) continue;
    if (!best || *v > best->triple) best = Stored{middle, *v, entry.path()};
  }
  return best;
}

base::Result<std::vector<std::uint8_t>> Updater::download_bytes(const std::string& address) {
  http::Options o;
  o.user_agent = settings_.user_agent;
  o.connect_timeout = settings_.connect_timeout;
  o.timeout = settings_.download_timeout;
  o.ca_file = settings_.ca_file;
  o.cancel = &stopping_;
  auto client = http::Client::make(std::move(o));
  if (!client) return client.error();
  http::Request req;
  req.url = address;
  std::vector<std::uint8_t> body;
  bool started = false;
  const std::uint64_t cap = settings_.max_download;
  auto answer = client->send_pieces(req, [&](std::span<const char> piece, std::uint64_t announced) -> base::Status {
    if (!started) {
      started = true;
      if (announced > cap) return base::Error("the update is larger than " + std::to_string(cap) + " bytes");
      progress_.total = announced;
      body.reserve(announced);
    }
    if (body.size() + piece.size() > cap) {
      return base::Error("the update is larger than " + std::to_string(cap) + " bytes");
    }
    body.insert(body.end(), piece.begin(), piece.end());
    progress_.got += piece.size();
    return {};
  });
  if (!answer) return answer.error();
  if (answer->status >= 400) {
    return base::Error("HTTP status " + std::to_string(answer->status) + " " +
                       std::string(http::reason_phrase(answer->status)));
  }
  return body;
}

base::Status Updater::verify(std::span<const std::uint8_t> bytes, const std::string& version,
                             const std::string& sig) const {
  const std::string message = signed_message(settings_.asset, version, bytes);
  const std::string key = placeholder(settings_.key) ? std::string() : settings_.key;
  return content_sync::verify_signature(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(message.data()), message.size()), sig, key);
}

base::Result<std::vector<std::uint8_t>> Updater::download_verified(const UpdateInfo& info) {
  progress_.set_version(info.version);
  progress_.got = 0;
  progress_.total = 0;
  progress_.busy = true;
  auto fetch = [this](const std::string& a) {
    progress_.got = 0;
    progress_.total = 0;
    return download_bytes(a);
  };
  auto bytes = fetch(info.url);
  if (!bytes) {
    if (info.mirror.empty()) {
      progress_.busy = false;
      return base::Error("download", bytes.error());
    }
    const base::Error first = bytes.error();
    bytes = fetch(info.mirror);
    if (!bytes) {
      std::string rewritten = info.mirror;
      if (!settings_.mirror_from.empty()) {
        for (std::size_t at = rewritten.find(settings_.mirror_from); at != std::string::npos;
             at = rewritten.find(settings_.mirror_from, at + settings_.mirror_to.size())) {
          rewritten.replace(at, settings_.mirror_from.size(), settings_.mirror_to);
        }
      }
      bytes = fetch(rewritten);
      if (!bytes) {
        progress_.busy = false;
        return base::Error("download (" + first.text() + ")", bytes.error());
      }
    }
  }
  progress_.busy = false;
  if (auto ok = verify(*bytes, info.version, info.sig); !ok) {
    return base::Error("the downloaded update is not signed by Tesmir for this version and system", ok.error());
  }
  return std::move(*bytes);
}

base::Result<std::vector<std::uint8_t>> Updater::read_verified(const fs::path& installer) const {
  auto bytes = read_file(installer, settings_.max_download);
  if (!bytes) return base::Error("read the downloaded version", bytes.error());
  std::string sig;
  {
    std::ifstream in(signature_path(installer), std::ios::binary);
    sig.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string name = installer.filename().string();
  const std::string version = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (auto ok = verify(*bytes, version, sig); !ok) {
    std::error_code ec;
    fs::remove(installer, ec);
    fs::remove(signature_path(installer), ec);
    return base::Error("the downloaded update is not signed by Tesmir for this version and system", ok.error());
  }
  return bytes;
}

base::Result<fs::path> Updater::download_update(const UpdateInfo& info, const fs::path& data_folder) {
  std::lock_guard lock(download_mu_);
  if (!storable_version(info.version)) return base::Error("the version text cannot name a file");
  const fs::path folder = update_folder(data_folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::Error(ec.message());
  const fs::path target = installer_path(data_folder, info.version);
  if (fs::exists(target, ec)) {
    // A stored installer is used only while its kept signature still proves it; one that fails is deleted.
    if (read_verified(target)) return target;
  }
  auto bytes = download_verified(info);
  if (!bytes) return bytes.error();
  fs::path part = target;
  part.replace_extension(".part");
  if (auto w = write_whole(part, as_text(*bytes), fs::perms::owner_read | fs::perms::owner_write); !w) return w.error();
  if (auto w = write_whole(signature_path(target), info.sig, fs::perms::owner_read | fs::perms::owner_write); !w) {
    return w.error();
  }
  if (::rename(part.c_str(), target.c_str()) != 0) return base::Error(errno_text(errno));
  sync_folder(folder);
  fs::directory_iterator it(folder, ec);
  if (ec) return base::Error(ec.message());
  for (const auto& entry : it) {
    if (entry.path() == target || entry.path() == signature_path(target)) continue;
    if (entry.is_directory(ec)) continue;
    fs::remove(entry.path(), ec);
  }
  return target;
}

base::Status Updater::replace_program(const fs::path& program, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  const fs::path old = old_path(program), fresh = new_path(program);
  fs::remove(old, ec);
  // The new file takes the old one's mode (its execute bits above all).
  fs::perms mode = fs::status(program, ec).permissions();
  if (ec) mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec;
  if (auto w = ports_.files.write_file(fresh, bytes, mode); !w) return base::Error("write the new version", w.error());
  // The old program keeps a second name, so the program path always holds a whole program: the new file takes the
  // path in one rename.
  if (auto l = ports_.files.link(program, old); !l) return base::Error("move the old version aside", l.error());
  if (auto r = ports_.files.rename(fresh, program); !r) {
    fs::remove(old, ec);
    return base::Error("put the new version in place: " + r.error().text());
  }
  sync_folder(program.parent_path());
  return {};
}

base::Result<fs::path> Updater::install_downloaded(const fs::path& installer) {
  std::lock_guard lock(install_mu_);
  auto bytes = read_verified(installer);
  if (!bytes) return bytes.error();
  auto program = ports_.program_path();
  if (!program) return program.error();
  if (auto r = replace_program(*program, *bytes); !r) return r.error();
  std::error_code ec;
  fs::remove(installer, ec);
  fs::remove(signature_path(installer), ec);
  return *program;
}

base::Result<fs::path> Updater::install_now(const UpdateInfo& info) {
  std::lock_guard lock(install_mu_);
  auto bytes = download_verified(info);
  if (!bytes) return bytes.error();
  auto program = ports_.program_path();
  if (!program) return program.error();
  if (auto r = replace_program(*program, *bytes); !r) return r.error();
  return *program;
}

void Updater::run_startup_check(capture::EventSink& sink, capture::Guarded<config::Config>& settings,
                                UpdateSlot& update, const fs::path& data_folder) {
  {
    std::error_code ec;
    fs::create_directories(data_folder, ec);
  }
  if (auto program = ports_.program_path()) {
    std::error_code ec;
    fs::remove(old_path(*program), ec);
    fs::remove(new_path(*program), ec);
  }
  if (auto stored = find_downloaded(data_folder)) announce(sink, stored->version, true);
  sleep(kFirstCycle);
  const auto running = parse_version(settings_.running_version);
  while (!stopping()) {
    const bool check_on = settings.with([](const config::Config& c) { return c.update_check; });
    if (check_on) {
      const Stamp stamp = read_stamp(data_folder);
      const auto offered = parse_version(stamp.version);
      const bool pending = offered && running && *offered > *running && !find_downloaded(data_folder);
      const std::int64_t t = now();
      // A stamp in the future (more than a day ahead of the clock) counts as stale; one a little ahead as just made.
      bool due = false;
      if (t >= 0) {
        const auto now_s = static_cast<std::uint64_t>(t);
        if (stamp.seconds > now_s + 86'400) {
          due = true;
        } else {
          due = (stamp.seconds > now_s ? 0 : now_s - stamp.seconds) >= kCheckGap;
        }
      }
      if (pending || due) {
        if (auto found = fetch_manifest()) {
          write_stamp(data_folder, static_cast<std::uint64_t>(std::max<std::int64_t>(0, now())),
                      *found && storable_version((*found)->version) ? (*found)->version : std::string());
          if (*found) {
            const UpdateInfo info = **found;
            update.set(info);
            bool done = false;
            if (tesmir::load_prefs(data_folder).auto_update) {
              if (download_update(info, data_folder)) {
                announce(sink, info.version, true);
                done = true;
              }
            }
            if (!done) {
              const auto stored = find_downloaded(data_folder);
              announce(sink, info.version, stored && stored->version == info.version);
            }
          }
        }
      }
    }
    if (stopping()) break;
    sleep(kCycle);
  }
}

void Updater::download_in_background(capture::EventSink& sink, const UpdateInfo& info, const fs::path& data_folder) {
  if (download_update(info, data_folder)) announce(sink, info.version, true);
}

base::Result<json::Value> Updater::check_command_step(capture::EventSink& sink, const fs::path& data_folder,
                                                      UpdateSlot& update) {
  if (!has_service()) return base::Error(std::string(kNoUpdateService));
  auto found = fetch_manifest();
  if (!found) return base::Error(std::string(kNoServiceText));
  auto ready = [&](const std::string& version) {
    announce(sink, version, true);
    return check_reply(version, true);
  };
  if (!*found) {
    if (auto stored = find_downloaded(data_folder)) return ready(stored->version);
    return check_reply(settings_.running_version, false);
  }
  const UpdateInfo info = **found;
  update.set(info);
  if (!download_update(info, data_folder)) {
    std::string page = settings_.page;
    if (const auto p = page.find("://"); p != std::string::npos) page.erase(0, p + 3);
    while (!page.empty() && page.back() == '/') page.pop_back();
    return base::Error("دانلود نسخهٔ تازه انجام نشد (یا امضای تسمیر را نداشت)؛ دوباره بزنید یا فایل نصب را از " + page +
                       " بگیرید.");
  }
  return ready(info.version);
}

base::Result<fs::path> Updater::install_command_step(const fs::path& data_folder,
                                                     const std::optional<UpdateInfo>& update) {
  if (auto stored = find_downloaded(data_folder)) return install_downloaded(stored->path);
  if (update) return install_now(*update);
  return base::Error("no update");
}

base::Result<fs::path> Updater::install_update_step(const UpdateInfo& update) { return install_now(update); }

}  // namespace updater
