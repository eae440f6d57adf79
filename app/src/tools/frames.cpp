/*
 * Lists a folder's pictures in sorted order, decodes one picture to RGBA and writes a byte buffer
 * to disk. The two collectors share one listing routine and differ only in the filter they hand
 * it, so the rules for opening, errors and sorting are the same for both. Failures come back as
 * the error side of the result, and nothing is kept between calls.
 */
#include "tools/frames.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "image_decode/decode.h"
#include "folders/order.h"
#include "text/text.h"

namespace app {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Keep gets the full path of an entry. Only a failure to open the folder is an error, so an empty
// folder gives an empty list.
template <class Keep>
ToolResult<PathList> list_folder(const std::filesystem::path& folder, Keep keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return ToolError("could not read folder " + folder.string(), ec.message());
  PathList out;
  for (const std::filesystem::directory_iterator end; it != end;) {
    const std::filesystem::path p = it->path();
    if (keep(p)) out.push_back(p);
    it.increment(ec);
    if (ec) break;  // a read error part-way keeps what was listed; it never ends the tool
  }
  sort_paths(out);
  return out;
}

}  // namespace

ToolResult<PathList> collect_frame_pngs(const std::filesystem::path& folder) {
  return list_folder(folder, [](const std::filesystem::path& p) {
    return p.extension() == ".png" && !ends_with(p.filename().native(), "_overlay.png");
  });
}

ToolResult<PathList> collect_frame_pictures(const std::filesystem::path& folder) {
  return list_folder(folder, [](const std::filesystem::path& p) {
    const auto ext = p.extension();
    return (ext == ".png" || ext == ".jpg") && !ends_with(p.native(), "_overlay.png");
  });
}

std::string frame_name(const std::filesystem::path& path) {
  return text::to_utf8(text::chars(path.filename().native()));
}

ToolResult<ocr::RgbaPicture> load_picture(const std::filesystem::path& path) {
  auto decoded = image_decode::decode_file(path);
  if (!decoded) return std::move(decoded).error();
  image_decode::Picture& p = *decoded;
  ocr::RgbaPicture out;
  out.rgba = std::move(p.rgba);
  out.width = p.width;
  out.height = p.height;
  return out;
}

ToolStatus write_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto system_error = [](int err) { return ToolError(std::error_code(err, std::generic_category()).message()); };
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (f == nullptr) return system_error(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once, because fclose may overwrite errno and the write's own error is the one to
  // report.
  const int write_errno = errno;
  // Bytes still in the stream's buffer may reach the system only here, so a full disk can first
  // show up at the close.
  if (std::fclose(f) != 0 && written) return system_error(errno);
  if (!written) return system_error(write_errno);
  return {};
}

}  // namespace app
