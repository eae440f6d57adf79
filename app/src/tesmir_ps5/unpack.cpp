#include "tesmir_ps5/unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tesmir_ps5 {

namespace {

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The path's components after dropping "." and empty ones; false when one is "..".
bool components(std::string_view path, std::vector<std::string_view>& out) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    out.push_back(part);
  }
  return true;
}

// A relative path that stays inside the target: no leading "/" and no "..". Link targets follow the same rule, so
// every link points down from its own folder and no chain of links leads out.
bool inside(std::string_view path) {
  std::vector<std::string_view> parts;
  return !path.empty() && path.front() != '/' && components(path, parts);
}

std::string error_of(archive* a, std::string_view what) {
  const char* e = archive_error_string(a);
  return std::string(what) + (e != nullptr ? std::string(": ") + e : std::string());
}

}  // namespace

base::Status unpack_zip(std::span<const unsigned char> zip, const std::filesystem::path& target) {
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  if (!in || !out) return base::Error("out of memory");
  archive_read_support_format_zip(in.get());
  // The entries' paths are checked here and joined to the target, so libarchive's own path checks (which refuse the
  // absolute joined path, or any symbolic link on the way to the target) stay off.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
  if (archive_read_open_memory(in.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
    return base::Error(error_of(in.get(), "not a zip file"));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return base::Error(error_of(in.get(), "broken zip"));
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    if (!inside(name)) return base::Error("refused entry \"" + name + "\": its path leaves the folder");
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return base::Error("refused entry \"" + name + "\": not a file, folder or link");
    }
    if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (link == nullptr || !inside(link)) {
        return base::Error("refused entry \"" + name + "\": its link leads out of the folder");
      }
    }
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      if (!inside(hard)) return base::Error("refused entry \"" + name + "\": its link leads out of the folder");
      archive_entry_set_hardlink(entry, (target / hard).c_str());
    }
    archive_entry_set_pathname(entry, (target / name).c_str());
    // Owner-writable, never set-id: the mode comes from outside.
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | 0600 | (type == AE_IFDIR ? 0100 : 0));
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return base::Error(error_of(out.get(), "cannot unpack \"" + name + "\""));
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int b = archive_read_data_block(in.get(), &block, &size, &offset);
        if (b == ARCHIVE_EOF) break;
        if (b < ARCHIVE_WARN) return base::Error(error_of(in.get(), "broken entry \"" + name + "\""));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
          return base::Error(error_of(out.get(), "cannot unpack \"" + name + "\""));
        }
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return base::Error(error_of(out.get(), "cannot unpack \"" + name + "\""));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return base::Error(error_of(out.get(), "cannot unpack"));
  return {};
}

}  // namespace tesmir_ps5
