/*
 * Names, fetches, caches and hands out one audio file per subtitle line. voice_for_line derives
 * the key from the English text and answers from the cache folder if it can; otherwise it tries a
 * download, then asks the service to make the voice and downloads again. start_worker runs the
 * same download ahead of time for the keys the service lists as next, and trims the cache
 * afterwards. The threads share the folder and the generation counter in Context: unique part
 * files keep parallel downloads apart, and the counter ends superseded workers. File times link
 * the two halves, since voice_for_line sets them and trim_cache sorts by them.
 */
#include "dub/dub.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "dub/order.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/text.h"
#include "text/utf8.h"
#include "text_routines/text_routines.h"

namespace dub {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxVoiceBytes = 16ull << 20;  // a larger body counts as missing
constexpr std::uint64_t kTrimAbove = 60ull << 20;
// Trimming goes well below the threshold, so about 6 MiB of new voices fit before the next trim
// has work to do.
constexpr std::uint64_t kTrimTo = 54ull << 20;
// The same number stands as text in the request of run_worker; change both together.
constexpr std::size_t kNextAsked = 150;

// High half first, two digits a byte, so a 20-byte SHA-1 gives the 40 characters that is_key
// expects.
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// A random version-4 UUID, hyphenated, in lower case.
std::string random_uuid() {
  unsigned char b[16] = {};
  if (RAND_bytes(b, sizeof b) != 1) {
    // No randomness from OpenSSL: the thread and the time still keep two part files apart.
    const auto seed = std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
                      static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(seed >> ((i % 8) * 8));
  }
  // Version and variant bits: 0xab in byte 6 becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

fs::path cache_dir(const fs::path& data_dir) { return data_dir / "dub"; }

// The maker's service at this moment; empty when none is set.
std::string service_base(const Context& context) {
  // Asked afresh on each call, so the address may differ between two steps of one operation.
  return context.service_base ? context.service_base() : std::string();
}

// A build whose service address names no real host (empty, "invalid" or under ".invalid") has no dubbing service.
bool no_service(const Context& context) {
  const std::string host = http::url_host(service_base(context));
  return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

std::optional<http::Client> make_client(const Context& context) {
  auto client = http::Client::make(context.client);
  if (!client) return std::nullopt;
  return std::move(*client);
}

json::Value why(const std::string& key, std::string reason) {
  return json::Object{{"k", key}, {"why", std::move(reason)}};
}

// The whole file, or none when it can't be read (a folder in its place included).
std::optional<std::string> read_file(const fs::path& path) {
  // The "e" closes the descriptor on exec, so child programs don't inherit it.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // On Linux a folder opens for reading and fails only at the first read, so this check is what
  // turns it into none.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace

std::string plain_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_char(text, pos);
    switch (c) {
      case U'\u2013':
      case U'\u2014': out += '-'; break;
      case U'\u2018':
      case U'\u2019': out += '\''; break;
      case U'\u201C':
      case U'\u201D': out += '"'; break;
      case U'\u00A0': out += ' '; break;
      // The source bytes are copied as they stand rather than encoded again from the decoded
      // character.
      default: out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

// The result is both the cache file name and the name asked of the service, so any change to these
// steps makes the voices already stored unfindable. "Hello   World..." and "hello world" give the
// same key. Punctuation is replaced before the split, so a no-break space separates words like a
// plain one.
std::string line_key(std::string_view en) {
  const std::string plain = plain_punctuation(en);
  std::string line;
  for (const auto piece : text::split_whitespace(plain)) {
    if (piece.empty()) continue;
    if (!line.empty()) line += ' ';
    line.append(piece);
  }
  while (!line.empty() && line.back() == '.') line.pop_back();
  const std::string hashed = "gta6|fa|" + text::to_lower(line);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(hashed.data(), hashed.size(), digest, &size, EVP_sha1(), nullptr);
  return hex(digest, size);
}

bool is_key(std::string_view k) {
  return k.size() == 40 && std::all_of(k.begin(), k.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

fs::path cache_path(const fs::path& data_dir, std::string_view key) {
  return cache_dir(data_dir) / (std::string(key) + ".m4a");
}

bool download_voice(Context& context, std::string_view key) {
  // The key goes unescaped into a path and a URL, so this test has to stay ahead of both; it lets
  // no slash or dot through.
  if (!is_key(key)) return false;
  const fs::path dir = cache_dir(context.data_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto client = make_client(context);
  if (!client) return false;
  const std::string prefixes[] = {service_base(context) + "/audio/", context.audio_store};
  for (const auto& prefix : prefixes) {
    http::Request request;
    request.url = prefix + std::string(key) + ".m4a?v=4";
    request.timeout = std::chrono::seconds(30);
    request.max_body = kMaxVoiceBytes;
    auto answer = client->send(request);
    // An unusable answer moves on to the next prefix rather than ending the download.
    if (!answer || answer->status != 200 || !answer->body_read || answer->body.size() < 500) continue;
    // The random part lets two threads fetch the same key at once without writing into each
    // other's file. It lies in the cache folder itself, so the rename stays within one file
    // system.
    const fs::path part = dir / (std::string(key) + "." + random_uuid() + ".part");
    bool written = false;
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(answer->body.data(), static_cast<std::streamsize>(answer->body.size()));
      // Buffered bytes may fail to reach the disk only at the close, so the stream's state is read
      // after it.
      out.close();
      written = static_cast<bool>(out);
    }
    if (written) {
      fs::rename(part, cache_path(context.data_dir, key), ec);
      if (!ec) return true;
    }
    // Reached when writing or renaming failed; the leftover is removed before the next prefix is
    // tried.
    fs::remove(part, ec);
  }
  return false;
}

json::Value voice_for_line(Context& context, std::string_view account_key, const std::string& en,
                           const std::string& tr) {
  const std::string key = line_key(en);
  const fs::path path = cache_path(context.data_dir, key);
  std::error_code ec;
  // A cached voice is still served in such a build. The test must come before download_voice,
  // which doesn't check for a service itself.
  if (!fs::exists(path, ec) && no_service(context)) return why(key, "service");  // nothing is sent
  // The download is tried before the account is looked at, so a voice that already exists needs no
  // login.
  if (!fs::exists(path, ec) && !download_voice(context, key)) {
    const std::string account(text::trim(account_key));
    if (account.empty()) return why(key, "login");
    auto client = make_client(context);
    if (!client) return why(key, "net");
    http::Request request;
    request.method = "POST";
    request.url = service_base(context) + "/dub";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json::to_string(json::Object{{"key", account}, {"en", en}, {"tr", tr}});
    request.timeout = std::chrono::seconds(75);
    auto answer = client->send(request);
    if (!answer) return why(key, "net");
    if (answer->status == 403) return why(key, "key");
    if (answer->status == 429) return why(key, "day");
    auto body = json::parse(answer->body);
    const json::Value* ok = body ? body->find("ok") : nullptr;
    // Only a JSON true counts as success; an unreadable body or another type ends as "no" unless
    // the body gives a reason in words.
    if (ok == nullptr || !ok->is_bool() || !ok->get_bool()) {
      const json::Value* reason = body ? body->find("why") : nullptr;
      if (reason != nullptr && reason->is_string()) return why(key, reason->str());
      return why(key, "no");
    }
    // The answer carries no audio. The request sent the text and not the key, so this finds the
    // voice only if the service files it under the same name line_key computes.
    if (!download_voice(context, key)) return why(key, "fetch");
  }
  auto bytes = read_file(path);
  if (!bytes) return why(key, "disk");
  // The last use, set on the file's times alone (opening it for writing could cut it).
  fs::last_write_time(path, context.now(), ec);
  // A failure to set the time is ignored: the voice is still returned and merely looks older to
  // trim_cache.
  return json::Object{{"k", key}, {"url", "data:audio/mp4;base64," + base::base64_encode(*bytes)}};
}

namespace {

void run_worker(const std::shared_ptr<Context>& context, const std::string& account, const std::string& k,
                std::uint64_t generation) {
  if (no_service(*context)) return;
  auto client = make_client(*context);
  if (!client) return;
  http::Request request;
  request.url = service_base(*context) + "/next?n=150&k=" + tesmir_map::percent_encode(k) +
                "&key=" + tesmir_map::percent_encode(account);
  request.timeout = std::chrono::seconds(20);
  auto answer = client->send(request);
  if (!answer) return;
  auto body = json::parse(answer->body);
  const json::Value* next = body ? body->find("next") : nullptr;
  if (next == nullptr || !next->is_array()) return;
  bool fetched = false;
  std::size_t seen = 0;
  for (const auto& item : next->arr()) {
    // Counts every item, including malformed and cached ones, so a longer answer can't prolong the
    // run.
    if (seen++ == kNextAsked) break;
    // Tested between items only: a download under way is finished first, and the trim below still
    // runs if anything was fetched.
    if (context->generation.load() != generation) break;
    const std::string* key = item.as_string();
    if (key == nullptr || !is_key(*key)) continue;
    std::error_code ec;
    if (fs::exists(cache_path(context->data_dir, *key), ec)) continue;
    if (download_voice(*context, *key)) fetched = true;
  }
  // One trim for the whole batch, so the cache may exceed its limit while the loop runs.
  // voice_for_line itself never trims.
  if (fetched) trim_cache(context->data_dir);
}

}  // namespace

void start_worker(const std::shared_ptr<Context>& context, std::string_view account_key, std::string_view k) {
  const std::string account(text::trim(account_key));
  if (!is_key(k) || account.empty()) return;
  // Taking the next number is what retires the earlier workers; a call refused above leaves them
  // running.
  const std::uint64_t generation = ++context->generation;
  // The body owns copies of the strings and a share of the context, because it may run after the
  // caller's views are gone.
  auto body = [context, account, key = std::string(k), generation] { run_worker(context, account, key, generation); };
  if (context->spawn) {
    context->spawn(std::move(body));
  } else {
    std::thread(std::move(body)).detach();
  }
}

std::pair<std::uint64_t, std::uint64_t> cache_usage(const fs::path& data_dir) {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::error_code ec;
  fs::directory_iterator it(cache_dir(data_dir), ec);
  if (ec) return {0, 0};
  for (const auto& entry : it) {
    std::error_code e;
    // is_regular_file follows links, so links to files have to be ruled out separately.
    if (!entry.is_regular_file(e) || entry.is_symlink(e)) continue;
    const auto size = entry.file_size(e);
    if (e) continue;
    ++files;
    bytes += size;
  }
  return {files, bytes};
}

void trim_cache(const fs::path& data_dir) {
  struct Entry {
    fs::path path;
    fs::file_time_type time;
    std::uint64_t size = 0;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(cache_dir(data_dir), ec);
  if (ec) return;
  std::uint64_t total = 0;
  for (const auto& entry : it) {
    std::error_code e;
    Entry item{entry.path(), entry.last_write_time(e), 0};
    // An entry whose time can't be read sorts as the oldest and is among the first to go.
    if (e) item.time = fs::file_time_type::min();
    const auto size = entry.is_regular_file(e) ? entry.file_size(e) : 0;
    item.size = e ? 0 : size;
    total += item.size;
    entries.push_back(std::move(item));
  }
  if (total <= kTrimAbove) return;
  // The loop below deletes from the front, so it relies on the oldest entries coming first.
  sort_by_time(entries, [](const Entry& e) { return e.time.time_since_epoch().count(); });
  for (const auto& entry : entries) {
    if (total <= kTrimTo) break;
    std::error_code e;
    // symlink_status doesn't follow links, so a link to a folder is removed like a file while a
    // real folder is skipped.
    if (fs::is_directory(fs::symlink_status(entry.path, e))) continue;  // files only
    // Only a removal that succeeded here lowers the total, and the minimum keeps the unsigned
    // value from wrapping below zero.
    if (fs::remove(entry.path, e) && !e) total -= std::min(total, entry.size);
  }
}

}  // namespace dub
