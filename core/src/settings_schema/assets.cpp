#include "settings_schema/assets.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

namespace settings_schema {

namespace {

std::mutex g_lock;
std::optional<std::filesystem::path> g_dir;

std::filesystem::path program_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace

void set_asset_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_lock);
  g_dir = std::move(dir);
}

std::filesystem::path asset_dir() {
  {
    std::lock_guard lock(g_lock);
    if (g_dir) return *g_dir;
  }
  return program_dir() / "ui";
}

std::string fonts_style_sheet() {
  std::ifstream in(asset_dir() / "fonts.css", std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return utf8_lossy(bytes);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (no overlongs, no surrogates, <= U+10FFFF).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t n = 1;  // bytes of a valid prefix
    if (len != 0) {
      while (n < len && i + n < s.size()) {
        const unsigned char b = byte(i + n);
        const bool ok = n == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
        ++n;
      }
    }
    if (len != 0 && n == len) {
      out.append(s.substr(i, len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  return out;
}

}  // namespace settings_schema
