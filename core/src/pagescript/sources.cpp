/*
 * Chooses, checks and installs the page script of a game. load_script reads the downloaded pair
 * from the data folder, tests its encoding, app requirement, version and signature, and falls back
 * to the built-in script where the game has one. install_downloaded applies much the same tests to
 * the entries of a layout update before it writes or removes that pair. Both build file names only
 * from ids that pass valid_game_id. Each change on disk moves g_generation, by which callers
 * notice that a script they loaded earlier is out of date.
 */
#include "pagescript/sources.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "base/thread_annotations.h"
#include "config/atomic.h"
#include "config/types.h"
#include "content_sync/signature.h"
#include "http/sha256.h"
#include "text/text.h"
#include "text/utf8.h"

namespace pagescript {

extern const char kBuiltinGta6[];  // builtin/gta6.js, embedded at build time

namespace {

// The key of the maker's page-script signatures. A placeholder until the maker's own key is put here.
constexpr std::string_view kPublicKey = "oDWOj2cYWN3C0zf3bWUcgY/KMD9GkPFyMtLEzdKtBeg=";

std::atomic<std::uint64_t> g_generation{0};
base::Mutex g_key_mutex;
std::string g_test_key QV_GUARDED_BY(g_key_mutex);

// The first `count` lines of a text (a carriage return before a line feed dropped).
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (lines.size() < count && !text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Reads up to three numbers split at ".", "-" or "+"; a piece that is not a plain number counts as
// 0. "1.5.1-beta" gives {1, 5, 1} and stops there, "1.5-beta" gives {1, 5, 0}, and "1.5" gives
// just {1, 5}.
std::vector<std::uint64_t> version_list(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t start = 0;
  while (out.size() < 3) {
    const auto end = text.find_first_of(".-+", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    out.push_back(ec == std::errc() && p == piece.data() + piece.size() ? v : 0);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// None when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// The script is checked byte for byte, so even a changed line ending breaks the signature. White
// space around the signature text does not matter.
bool signature_valid(std::string_view script, std::string_view sig) {
  return content_sync::verify_signature(
             std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(script.data()), script.size()),
             text::trim_ascii(sig), page_script_public_key())
      .ok();
}

// Folds ASCII letters only, which is enough for the hex hashes compared here.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

// With no dots or slashes allowed, a name built from the id cannot lead out of the data folder.
bool valid_game_id(std::string_view game_id) {
  if (game_id.empty() || game_id.size() > 64) return false;
  for (char c : game_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Puts the id into the name as it is, so callers check valid_game_id first. "gta6" gives
// "pages-gta6.js" and "pages-gta6.js.sig".
std::pair<std::filesystem::path, std::filesystem::path> script_paths(const std::filesystem::path& folder,
                                                                     std::string_view game_id) {
  const std::string name = "pages-" + std::string(game_id) + ".js";
  return {folder / name, folder / (name + ".sig")};
}

// Reads the version from the first line only: "// pages-version: 43" gives 43. A missing header,
// trailing text or a number too large for 32 bits gives 0, which callers take as no valid version.
std::uint32_t script_version(std::string_view text) {
  const auto lines = first_lines(text, 1);
  if (lines.empty()) return 0;
  std::string_view line = text::trim_ascii(lines[0]);
  constexpr std::string_view kPrefix = "// pages-version:";
  if (line.substr(0, kPrefix.size()) != kPrefix) return 0;
  std::string_view rest = text::trim_ascii(line.substr(kPrefix.size()));
  // from_chars does not accept a leading plus, so one is dropped by hand; "+43" is 43 while "++43"
  // is refused.
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty() || rest[0] == '+' || rest[0] == '-') return 0;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (ec != std::errc() || p != rest.data() + rest.size()) return 0;
  return v;
}

std::optional<std::vector<std::uint64_t>> required_app_version(std::string_view text) {
  constexpr std::string_view kPrefix = "// requires-app:";
  for (std::string_view raw : first_lines(text, 10)) {
    std::string_view line = text::trim_ascii(raw);
    if (line.substr(0, kPrefix.size()) != kPrefix) continue;
    std::string_view rest = text::trim_ascii(line.substr(kPrefix.size()));
    std::size_t groups = 1;
    bool ok = !rest.empty();
    bool group_empty = true;
    for (char c : rest) {
      if (c == '.') {
        if (group_empty) ok = false;
        ++groups;
        group_empty = true;
      } else if (c >= '0' && c <= '9') {
        group_empty = false;
      } else {
        ok = false;
      }
    }
    if (group_empty || groups > 3) ok = false;
    // A requirement that cannot be read becomes the largest number, which no real app version
    // reaches, so the script is refused instead of being taken as having no requirement.
    if (!ok) return std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()};
    return version_list(rest);
  }
  return std::nullopt;
}

bool meets_required_app(std::string_view text) {
  auto required = required_app_version(text);
  if (!required) return true;
  // For app 1.5.1, a required "1.5" is met because {1, 5} is a prefix of {1, 5, 1}; "1.6" is not,
  // as 5 < 6 decides at the second element.
  return version_list(kAppVersion) >= *required;  // element by element; a prefix is the smaller
}

// Trimming and lowercasing come before hashing, so one id written in different case or with stray
// spaces gives the same hash.
std::string install_hash(std::string_view installation_id) {
  std::string id(text::trim_ascii(installation_id));
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return http::sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

// An entry without a usable channel is for everyone, and so is one that is not an object. "test"
// entries reach only installations whose hash is listed; an unknown channel reaches nobody.
bool entry_applies(std::string_view installation_id, const json::Value& entry) {
  const json::Value* channel = entry.is_object() ? entry.find("channel") : nullptr;
  if (channel == nullptr || !channel->is_string() || channel->str().empty() || channel->str() == "stable") {
    return true;
  }
  if (channel->str() != "test") return false;
  const json::Value* installs = entry.find("installs");
  if (installs == nullptr || !installs->is_array()) return false;
  const std::string mine = install_hash(installation_id);
  for (const json::Value& v : installs->arr()) {
    if (v.is_string() && iequals(v.str(), mine)) return true;
  }
  return false;
}

std::optional<PageScripts> load_script(std::string_view game_id, const std::filesystem::path& folder) {
  const bool has_builtin = game_id == config::kBuiltinGame;
  std::optional<std::string> downloaded;
  if (valid_game_id(game_id)) {
    const auto [script_path, sig_path] = script_paths(folder, game_id);
    auto script = read_file(script_path);
    auto sig = script ? read_file(sig_path) : std::nullopt;
    if (script && sig && text::is_valid_utf8(*script) && text::is_valid_utf8(*sig) && meets_required_app(*script) &&
        script_version(*script) != 0 && signature_valid(*script, *sig)) {
      downloaded = std::move(*script);
    }
  }
  // An equal version also goes to the built-in script: with 42 built in, a download needs at least
  // 43. The limit is the constant, not the header of the built-in text, so the two must be raised
  // together.
  if (downloaded && has_builtin && script_version(*downloaded) <= kBuiltinVersion) downloaded.reset();
  if (!downloaded && !has_builtin) return std::nullopt;

  // A view into downloaded or the built-in text, so downloaded must not change while chosen is in
  // use.
  const std::string_view chosen = downloaded ? std::string_view(*downloaded) : builtin_script();
  const char* word = downloaded ? "downloaded" : "built in";
  auto loaded = new_runtime(chosen);
  if (loaded) {
    loaded->source = std::string(word) + ", version " + std::to_string(script_version(chosen));
    return std::move(*loaded);
  }
  print_line("[pages] " + std::string(game_id) + " script (" + word + ") failed to load: " + loaded.error().text());
  // A download that passed the checks can still fail to run; the built-in script then takes its
  // place.
  if (downloaded && has_builtin) {
    auto builtin = new_runtime(builtin_script());
    if (builtin) return std::move(*builtin);
  }
  return std::nullopt;
}

bool install_downloaded(const std::filesystem::path& folder, std::string_view game_id, const json::Value& update,
                        std::string_view installation_id) {
  if (!valid_game_id(game_id)) return false;
  const json::Value* pages = update.is_object() ? update.find("pages") : nullptr;
  if (pages == nullptr) return false;
  std::vector<const json::Value*> entries;
  if (pages->is_array()) {
    for (const json::Value& e : pages->arr()) entries.push_back(&e);
  } else if (pages->is_object()) {
    entries.push_back(pages);
  } else {
    return false;
  }

  const json::Value* accepted = nullptr;
  bool any_applies = false;
  // Entries are tried in order and the first acceptable one wins. any_applies also counts those
  // that are turned down, which decides below between keeping and removing the installed files.
  for (const json::Value* e : entries) {
    const bool applies = entry_applies(installation_id, *e);
    any_applies = any_applies || applies;
    const json::Value* script = e->is_object() ? e->find("script") : nullptr;
    const json::Value* sig = e->is_object() ? e->find("sig") : nullptr;
    if (!applies || script == nullptr || sig == nullptr || !script->is_string() || !sig->is_string()) continue;
    if (!meets_required_app(script->str())) continue;
    if (script_version(script->str()) == 0 || !signature_valid(script->str(), sig->str())) {
      print_line("[pages] a " + std::string(game_id) + " script in the layout update is not signed by Quorvel: ignored");
      continue;
    }
    accepted = e;
    break;
  }

  const auto [script_path, sig_path] = script_paths(folder, game_id);
  if (accepted == nullptr) {
    // An entry meant for this installation but not usable leaves the present files alone. When
    // none is meant for it, as with an empty array, the download is withdrawn.
    if (any_applies) return false;
    std::error_code ec;
    // remove gives false when there was no file, so nothing is reported as changed and the
    // generation stays.
    if (!std::filesystem::remove(script_path, ec) || ec) return false;
    std::filesystem::remove(sig_path, ec);
    g_generation.fetch_add(1);
    return true;
  }
  const std::string& script = accepted->find("script")->str();
  const std::string& sig = accepted->find("sig")->str();
  auto old_script = read_file(script_path);
  auto old_sig = read_file(sig_path);
  // The same pair again is no change, which spares callers a needless reload.
  if (old_script && old_sig && *old_script == script && text::trim_ascii(*old_sig) == text::trim_ascii(sig))
    return false;
  if (config::write_atomic(script_path, script)) return false;
  if (config::write_atomic(sig_path, sig)) return false;
  // Moved only after both writes, so whoever sees the new number finds the complete pair.
  g_generation.fetch_add(1);
  return true;
}

std::uint64_t script_generation() { return g_generation.load(); }

std::string_view builtin_script() { return kBuiltinGta6; }

// Returns a copy made under the lock, so the caller's key stays whole if a test sets another
// meanwhile.
std::string page_script_public_key() {
  base::MutexLock lock(g_key_mutex);
  return g_test_key.empty() ? std::string(kPublicKey) : g_test_key;
}

void set_public_key_for_tests(std::string key) {
  base::MutexLock lock(g_key_mutex);
  g_test_key = std::move(key);
}

}  // namespace pagescript
