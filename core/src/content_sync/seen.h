#pragma once
// The lines seen on screen that wait for their upload. In the module's namespace: a namespace named sync would
// clash with the POSIX function sync().

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"
#include "content_sync/service_link.h"

namespace content_sync {

// The seen lines without those the service accepted (every copy of each sent line), the others in their order.
std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent);

}  // namespace content_sync

// In namespace tesmir_seen: the seen lines' store and upload, named for the maker's service they are sent to.
namespace tesmir_seen {

// At most this many lines are kept; a new line past it drops the oldest.
inline constexpr std::size_t kMaxSeenLines = 5000;

// The lines met while offline that the translation memory and the packs did not know, waiting for their upload.
struct SeenLines {
  base::Mutex m;
  std::vector<std::string> lines QV_GUARDED_BY(m);  // oldest first, each text once
  bool changed QV_GUARDED_BY(m) = false;  // the list differs from its file
  std::atomic<bool> loaded{false};       // the file has been merged into the list
  std::atomic<bool> upload_soon{false};  // a translation succeeded in offline mode: upload at the next round
};

// At most this many lines go in one upload request.
inline constexpr std::size_t kUploadBatch = 500;
// The list's file in the data folder: a compact JSON array of strings.
inline constexpr std::string_view kSeenFile = "tesmir-offline-seen.json";

// Records a line (trimmed) of 2 to 400 characters that the list does not hold yet, dropping the oldest past 5000.
void note_line(SeenLines& seen, std::string_view text);

// The lines of the file's text: a JSON array of strings; none for any other text.
std::optional<std::vector<std::string>> parse_seen_file(std::string_view text);
// The file's text of the lines: a compact JSON array of strings.
std::string seen_file_text(const std::vector<std::string>& lines);

// The first call merges the folder's file into the list (the file's lines first; a missing or unreadable file counts
// as empty); every call writes the list to the file (atomically) when it changed. A failed write is dropped: the
// list is written again after its next change. No lock is held while the file is read or written.
void save(SeenLines& seen, const std::filesystem::path& folder);

// Saves, then sends the list to the maker's service in batches of 500 ("/offline-seen", 30 s each), removing each
// accepted batch (status 200) from the list and saving again. True when the list is empty at the end; false for a
// blank key (nothing sent) or a batch not accepted (the rest stays listed). Lines noted meanwhile stay listed.
bool upload(SeenLines& seen, const std::filesystem::path& folder, std::string_view key,
            const content_sync::ServiceLink& link);

}  // namespace tesmir_seen
