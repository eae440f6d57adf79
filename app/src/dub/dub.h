// Dubbed Persian voices for translated subtitle lines. A voice is named by its line key (the SHA-1 of "gta6|fa|" and
// the normalised English line), fetched from the service's audio folder or the audio store, kept as "{key}.m4a" in the
// folder "dub" of the data folder and handed to the web interface as a data URL. Downloads write a part file of their
// own and publish it with one rename, so a reader never sees half a voice. The last-write time of a voice is its last
// use; the cache is trimmed from the least recently used once it grows over 60 MiB.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "http/client.h"
#include "json/value.h"

namespace dub {

// En and em dashes to "-", curly quotes to straight ones, the no-break space to a space; all else unchanged.
std::string plain_punctuation(std::string_view text);

// 40 lower-case hex digits: SHA-1 of "gta6|fa|" and the line with plain punctuation, white space collapsed, final
// full stops removed, in lower case.
std::string line_key(std::string_view en);

// Exactly 40 ASCII hexadecimal digits (either case).
bool is_key(std::string_view k);

// The dubbing's context, made once by the program and shared by the commands and the prefetch workers.
struct Context {
  std::filesystem::path data_dir;                   // the program's data folder
  std::function<std::string()> service_base;        // the maker's service, at the moment of each request
  std::string audio_store = "https://audio.tesmir.invalid/tsr/audio/";  // the second voice prefix
  http::Options client;                             // the options of each operation's own client
  // Starts a prefetch worker's body; a detached thread when empty.
  std::function<void(std::function<void()>)> spawn;
  // The workers' generation counter: each start takes the next value, and a worker stops once it moved on.
  std::atomic<std::uint64_t> generation{0};
  // The time a used voice is marked with.
  std::function<std::filesystem::file_time_type()> now = [] { return std::filesystem::file_time_type::clock::now(); };
};

// "{data}/dub/{key}.m4a".
std::filesystem::path cache_path(const std::filesystem::path& data_dir, std::string_view key);

// {"k": key, "url": "data:audio/mp4;base64,..."} or {"k": key, "why": reason}: "service" (a build without the
// service, whose address is a placeholder: nothing is sent), "login", "net", "key", "day", the service's own "why",
// "no", "fetch" or "disk". The account key is trimmed here.
json::Value voice_for_line(Context& context, std::string_view account_key, const std::string& en,
                           const std::string& tr);

// Fetches the voice of a key from the first prefix that has it (status 200, 500 bytes to 16 MiB); true once it is in
// the cache.
bool download_voice(Context& context, std::string_view key);

// Starts a prefetch worker for the lines after k, unless k isn't a key or the account key is empty; earlier workers
// stop before their next line.
void start_worker(const std::shared_ptr<Context>& context, std::string_view account_key, std::string_view k);

// The plain files of the cache folder: (count, bytes); 0 and 0 without a folder.
std::pair<std::uint64_t, std::uint64_t> cache_usage(const std::filesystem::path& data_dir);

// Over 60 MiB: deletes the least recently used entries until at most 54 MiB remain.
void trim_cache(const std::filesystem::path& data_dir);

}  // namespace dub
