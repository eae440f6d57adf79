#pragma once
// The game's two content packs (the main pack and the qv part): English game lines with their reviewed Persian
// translations, downloaded from the maker's service, stored in the data folder and read into memory entries.
//
//   content_sync::SyncContext sync(login_rejected_flag, link);   // made once by the program
//   for (Pack p : {Pack::qv, Pack::main}) {
//     const auto file = content_sync::pack_file(p, data, game);       // none for a game id unfit for a file name
//     if (file) changed |= content_sync::fetch_pack(sync, client, pack_url(p, base, key, game), *file,
//                                                   pack_version_key(p, game), state.versions);
//   }
//   if (changed) lines = content_sync::load_pack_lines(sync.pack, data, game);
//
// One thread (the content sync's) downloads and reads the packs; any thread may read `PackStatus` while it does.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"
#include "content_sync/service_link.h"
#include "http/client.h"
#include "memory/entry.h"

namespace content_sync {

// The pack downloads' status that the interface polls. Numbers and flags are single atomic values, written by the
// content-sync thread (the request flags by the commands) and read by any thread without a lock; the message is
// replaced whole under its own mutex.
class PackStatus {
 public:
  // `login_rejected` is the account check's request flag (an aliasing pointer keeps its owner alive).
  explicit PackStatus(std::shared_ptr<std::atomic<bool>> login_rejected);

  std::atomic<bool> again{false};         // fetch in full, offering no stored version (set by tesmir_pack_again)
  std::atomic<bool> now{false};           // run a pack cycle at once (set by tesmir_pack_now and tesmir_pack_again)
  std::atomic<std::uint64_t> lines{0};    // the last X-Pack-Lines that read as a number
  std::atomic<std::uint64_t> total{0};    // Content-Length of the current or last pack body; 0 without one
  std::atomic<std::uint64_t> got{0};      // bytes of that body received so far
  std::atomic<std::uint64_t> checked{0};  // Unix seconds of the last pack answer; 0 before 1970
  std::atomic<std::uint32_t> version{0};  // the stored qv part's pack version; 0: unknown
  std::atomic<bool> busy{false};          // a qv-part body is arriving
  std::atomic<bool>& login_rejected;      // the maker's service refused the key (403): check the account at once

  // A copy of the last message for the user; empty after a success or "not modified".
  std::string err() const;
  // What lies under the message, for a tooltip: the transport's own words (scrubbed of the address and key); empty
  // for the messages that say it all.
  std::string err_detail() const;
  // Replaces the message and its detail.
  void set_err(std::string text, std::string detail = {});
  // The file name of a stored pack that could not be read at the last load (it is left out); empty when both were.
  std::string unreadable() const;
  void set_unreadable(std::string file_name);

 private:
  std::shared_ptr<std::atomic<bool>> login_rejected_owner_;
  mutable base::Mutex err_mutex_;
  std::string err_ QV_GUARDED_BY(err_mutex_);
  std::string err_detail_ QV_GUARDED_BY(err_mutex_);
  std::string unreadable_ QV_GUARDED_BY(err_mutex_);
};

// The content sync's record made once by the program: the pack status and the service link.
struct SyncContext {
  explicit SyncContext(std::shared_ptr<std::atomic<bool>> login_rejected, ServiceLink link = {})
      : pack(std::move(login_rejected)),
        service(std::move(link)) {}
  PackStatus pack;
  ServiceLink service;
};

// Makes `text` the pack message `err` of the status (the sync's own messages too, such as the missing key).
void set_pack_status(PackStatus& status, std::string text);

// The messages of a pack download (Persian, shown as they are).
inline constexpr std::string_view kNoAnswerText = "سرور تسمیر جواب نداد (اینترنت یا فیلترشکن را بررسی کنید): ";
// The line shown when no answer came: the text above without the transport's words, which go to the detail.
inline constexpr std::string_view kNoAnswerLine = "سرور تسمیر جواب نداد (اینترنت یا فیلترشکن را بررسی کنید).";
// A build whose service address is a placeholder: no pack is asked for.
inline constexpr std::string_view kNoPackService = "این نسخه بستهٔ ترجمهٔ آفلاین و حساب تسمیر ندارد.";

// Whether a service base names no real host (empty, "invalid" or under ".invalid"): the build has no such service.
bool placeholder_service(std::string_view base);
inline constexpr std::string_view kRefusedKeyText =
    "ورود شما دیگر معتبر نیست؛ برنامه خودش از حساب خارج می‌شود، دوباره «ورود با حساب تسمیر» را بزنید.";
inline constexpr std::string_view kNoPackText =
    "سرور تسمیر الان بسته را نداد؛ چند دقیقه بعد «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kCutShortText =
    "دانلود بسته نیمه‌کاره ماند (اینترنت قطع شد یا کند بود)؛ «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kDamagedText = "فایل بسته خراب رسید؛ «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kNotSavedText = "بسته روی دیسک ذخیره نشد (جای خالی درایو C را بررسی کنید): ";

// A pack body, and a decompressed pack or shared pack, over this many bytes is refused.
inline constexpr std::uint64_t kMaxPackBytes = 512ull << 20;
// At most this much memory is reserved ahead from an announced length.
inline constexpr std::uint64_t kMaxReserve = 64ull << 20;

enum class Pack { main, qv };

// Whether a game id or language code may form a file name: 1 to 64 of [A-Za-z0-9_-].
bool safe_file_token(std::string_view token);

// "{base}/pack?key={key}&game={game}&fmt=en", with "&part=qv&all=1" for the qv part. The key is trimmed; key and game
// are percent-encoded (letters, digits and "-._~" stay as they are).
std::string pack_url(Pack pack, std::string_view base, std::string_view key, std::string_view game);
// "tesmir-pack/{game}" or "tesmir-pack-qv/{game}": the pack's entry in the sync state's versions.
std::string pack_version_key(Pack pack, std::string_view game);
// "{folder}/tesmir-pack-{game}.bin" or "{folder}/tesmir-pack-qv-{game}.bin"; none for an unsafe game id.
std::optional<std::filesystem::path> pack_file(Pack pack, const std::filesystem::path& folder, std::string_view game);

// Downloads one pack when it changed: offers the stored version (the versions entry of `version_key`, while the file
// exists and `again` is not set), and stores a new document that reads as a pack at `file` (atomically), setting the
// versions entry to its entity tag. True when a new document was stored; false for "not modified" and every failure,
// which leave the file and the versions entry as they were and say why only in `err` (and `login_rejected` for a
// 403). A gzip body that does not inflate reads as a damaged pack; a body, or its inflated document, over 512 MiB
// as a download cut short or a damaged pack. The progress (`total`, `got`, `busy` for a qv part) is published per
// piece of the body. Blocks for the whole exchange (at most 900 s).
bool fetch_pack(SyncContext& sync, http::Client& client, std::string url, const std::filesystem::path& file,
                const std::string& version_key, std::map<std::string, std::string>& versions);

// The entries of a pack document: every element of its array "lines" that is a list of two texts or more gives a
// reviewed entry (config::reviewed_entry), in document order. None when the bytes are not JSON or there is no array
// "lines" (a top level that is not an object included).
std::optional<std::vector<memory::Entry>> parse_pack(std::string_view bytes);

// The pack version that the marker "qv-all-v{digits}" within the first 80 bytes gives; 0 without a marker, without
// digits, or for a number over 32 bits.
std::uint32_t pack_version(std::string_view bytes);

// Both stored packs of the game merged: the qv part's entries first, then the main pack's; a key met again replaces
// the entry at the key's first position. Before reading, packs under their older ".json" names move to ".bin" and
// leftovers of interrupted ".json" saves are deleted. Sets `status.version` from the qv part (kept when it cannot be
// read). Never fails: a file that cannot be read or parsed adds nothing; an unsafe game id reads nothing.
std::vector<memory::Entry> load_pack_lines(PackStatus& status, const std::filesystem::path& folder,
                                           std::string_view game);

}  // namespace content_sync
