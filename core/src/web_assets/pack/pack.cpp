// Build-time packer of the web interface: compresses every file of the asset list with Brotli into one blob, and
// writes the table that the program looks paths up in, with the SHA-256 hashes of each page's inline scripts.
//
//   qv_asset_pack <asset list> <source root> <out dir>
//
// Asset list lines: "<served path> <source path relative to the source root> [# what it replaces]"; blank lines and
// lines starting with "#" are skipped. Writes <out dir>/assets.bin, assets_table.cpp, assets_blob.S and
// asset-list.txt (the served paths, their sources and notes). A WOFF2 source served as ".ttf" is turned into
// TrueType first with woff2_decompress (Debian's woff2 tools), in <out dir>/woff2.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Item {
  std::string path, source, note;
  std::string bytes, packed;
  std::vector<std::string> hashes;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The TrueType file inside a WOFF2 file. woff2_decompress writes "<name>.ttf" beside its input, so the input is
// copied into the work folder first; the tool is started without a shell.
std::string woff2_to_ttf(const fs::path& source, const fs::path& work, const std::string& name) {
  fs::create_directories(work);
  const fs::path copy = work / (name + ".woff2"), ttf = work / (name + ".ttf");
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  fs::remove(ttf);
  std::string tool = "woff2_decompress", arg = copy.string();
  char* args[] = {tool.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "woff2_decompress", nullptr, nullptr, args, environ) != 0)
    throw std::runtime_error("cannot start woff2_decompress (package woff2)");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(ttf))
    throw std::runtime_error("woff2_decompress failed on " + source.string());
  return read_file(ttf);
}

std::string brotli(const std::string& in, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  size_t n = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &n, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(n);
  return out;
}

std::string sha256_base64(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, sizeof d);
  return reinterpret_cast<char*>(b64);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The text of every <script> element without a src attribute, as the browser hashes it (the bytes between the tags).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = low.substr(pos, tag_end - pos);
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos && tag.find(" src ") == std::string::npos)
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string c_string(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // The quality trades the build's time for the program's size: the most (11) packs the fonts for about a minute of
  // CPU, which test builds need not spend.
  int quality = BROTLI_MAX_QUALITY;
  if (argc == 5) {
    const std::string q = argv[4];
    if (q.empty() || q.size() > 2 || q.find_first_not_of("0123456789") != std::string::npos || std::stoi(q) > 11) {
      std::cerr << "qv_asset_pack: the quality is a number from 0 to 11, not \"" << q << "\"\n";
      return 2;
    }
    quality = std::stoi(q);
  }
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: qv_asset_pack <asset list> <source root> <out dir> [brotli quality 0-11]\n";
    return 2;
  }
  try {
    const fs::path list = argv[1], root = argv[2], out = argv[3];
    std::vector<Item> items;
    std::istringstream lines(read_file(list));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      Item it;
      const auto hash = line.find(" # ");
      if (hash != std::string::npos) {
        it.note = line.substr(hash + 3);
        line.resize(hash);
      }
      std::istringstream f(line);
      f >> it.path >> it.source;
      if (it.path.empty() || it.source.empty() || it.path[0] != '/') throw std::runtime_error("bad line: " + line);
      if (it.source.ends_with(".woff2") && it.path.ends_with(".ttf")) {
        std::string name = it.path.substr(1);
        for (char& c : name)
          if (c == '/') c = '_';
        it.bytes = woff2_to_ttf(root / it.source, out / "woff2", name.substr(0, name.size() - 4));
      } else {
        it.bytes = read_file(root / it.source);
      }
      it.packed = brotli(it.bytes, quality);
      if (it.path.ends_with(".html"))
        for (const auto& s : inline_scripts(it.bytes)) it.hashes.push_back("'sha256-" + sha256_base64(s) + "'");
      items.push_back(std::move(it));
    }
    fs::create_directories(out);
    std::ofstream bin(out / "assets.bin", std::ios::binary);
    std::ofstream table(out / "assets_table.cpp");
    std::ofstream listing(out / "asset-list.txt");
    table << "// Generated by qv_asset_pack; do not edit.\n#include \"web_assets/table.h\"\n\n"
             "extern \"C\" const unsigned char qv_web_assets_blob[];\n\nnamespace web_assets::detail {\n\n"
             "const PackedAsset kPacked[] = {\n";
    std::size_t offset = 0;
    for (const auto& it : items) {
      std::string hashes;
      for (const auto& h : it.hashes) hashes += (hashes.empty() ? "" : " ") + h;
      table << "    {" << c_string(it.path) << ", " << offset << "u, " << it.packed.size() << "u, " << it.bytes.size()
            << "u, " << c_string(hashes) << "},\n";
      bin.write(it.packed.data(), static_cast<std::streamsize>(it.packed.size()));
      offset += it.packed.size();
      listing << it.path << "\t" << it.source << (it.note.empty() ? "" : "\t" + it.note) << "\n";
    }
    table << "};\nconst std::size_t kPackedCount = " << items.size()
          << ";\nconst unsigned char* const kBlob = qv_web_assets_blob;\n\n}  // namespace web_assets::detail\n";
    std::ofstream s(out / "assets_blob.S");
    s << "  .section .rodata\n  .global qv_web_assets_blob\n  .balign 16\nqv_web_assets_blob:\n  .incbin \""
      << fs::absolute(out / "assets.bin").string() << "\"\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";
  } catch (const std::exception& e) {
    std::cerr << "qv_asset_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
