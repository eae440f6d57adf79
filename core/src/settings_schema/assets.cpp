/*
 * Supplies the fonts style sheet, either from a folder chosen at run time or from the built-in web
 * files, and cleans its text to valid UTF-8. The chosen folder is shared state behind a lock;
 * readers copy it out, so no file is read while the lock is held.
 */
#include "settings_schema/assets.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/thread_annotations.h"
#include "text/utf8.h"
#include "web_assets/assets.h"

namespace settings_schema {

namespace {

base::Mutex g_lock;
std::optional<std::filesystem::path> g_dir QV_GUARDED_BY(g_lock);

std::filesystem::path program_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Where the link cannot be read, the current directory stands in for the program's folder.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace

void set_asset_dir(std::filesystem::path dir) {
  base::MutexLock lock(g_lock);
  if (dir.empty())
    g_dir.reset();
  else
    g_dir = std::move(dir);
}

std::filesystem::path asset_dir() {
  {
    base::MutexLock lock(g_lock);
    if (g_dir) return *g_dir;
  }
  return program_dir() / "ui";
}

std::string fonts_style_sheet() {
  std::optional<std::filesystem::path> dir;
  {
    base::MutexLock lock(g_lock);
    dir = g_dir;
  }
  if (!dir) {
    const auto built_in = web_assets::find("/fonts.css");
    return built_in ? utf8_lossy(*built_in->bytes) : std::string();
  }
  std::ifstream in(*dir / "fonts.css", std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error part way drops the bytes already read, so a cut-off style sheet is not returned.
  if (in.bad()) return {};
  return utf8_lossy(bytes);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::Utf8Char d = text::decode_utf8(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.len));
    } else {
      // One U+FFFD stands for the whole invalid sequence, which is then skipped by its length: the
      // bytes 61 FF 62 become "a", U+FFFD, "b".
      out.append("\xEF\xBF\xBD");
    }
    i += d.len;
  }
  return out;
}

}  // namespace settings_schema
