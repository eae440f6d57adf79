// The packed web interface: every listed file comes back byte for byte (a WOFF2 font as the whole TrueType file it
// holds), every font of fonts.css is there as TrueType, paths outside the table are refused, and pages carry the CSP.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_assets/assets.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes with the highest first, the order used in font headers: 00 01 00 00 gives
// 65536. Each byte goes through unsigned char, or one above 127 would be sign-extended and spoil
// the higher bits. The caller must ensure that at + 3 is inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

bool is_truetype(const std::string& b) {
  // The length 4 is given because the signature begins with a zero byte, which would otherwise end
  // the literal at once. Twelve bytes is the size of the header before the table directory.
  return b.size() >= 12 && (b.starts_with(std::string("\0\1\0\0", 4)) || b.starts_with("true"));
}

// Whether the font's table directory lists the table (four-letter tag).
bool has_table(const std::string& font, const std::string& tag) {
  if (font.size() < 12) return false;
  const std::size_t n = static_cast<std::size_t>(static_cast<unsigned char>(font[4]) << 8 |
                                                 static_cast<unsigned char>(font[5]));
  // Directory entries are 16 bytes each, start after the 12-byte header and begin with their tag,
  // so the third tag stands at 44. The size check keeps a too large table count from reading past
  // the end.
  for (std::size_t i = 0; i < n && 12 + 16 * i + 4 <= font.size(); ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return true;
  return false;
}

TEST(WebAssets, EveryListedFileDecompressesToItsSourceBytesOnceAndIsKept) {
  const fs::path root = QV_SOURCE_ROOT;
  std::ifstream list(root / "core/src/web_assets/assets.txt");
  std::string line;
  std::size_t n = 0;
  while (std::getline(list, line)) {
    // Each remaining line holds the path served and, after white space, the source file below the
    // root.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string path, source;
    f >> path >> source;
    SCOPED_TRACE(path);
    auto a = web_assets::find(path);
    ASSERT_TRUE(a);
    const std::string src = read_file(root / source);
    if (source.ends_with(".woff2")) {
      // Converted at build time: the whole font that the WOFF2 header announces (totalSfntSize), as TrueType.
      ASSERT_TRUE(src.starts_with("wOF2"));
      EXPECT_TRUE(is_truetype(*a->bytes));
      // In a WOFF2 header the flavour stands at byte 4 and the size of the unpacked font at byte
      // 16. Fonts are checked against these since their bytes differ from the source by design.
      EXPECT_EQ(a->bytes->size(), be32(src, 16));
      EXPECT_EQ(be32(*a->bytes, 0), be32(src, 4)) << "the flavour the WOFF2 file names";
      EXPECT_TRUE(has_table(*a->bytes, "cmap"));
      if (path.find("COLRv1") != std::string::npos) {
        EXPECT_TRUE(has_table(*a->bytes, "COLR") && has_table(*a->bytes, "CPAL")) << "colour vector glyphs";
      }
    } else {
      EXPECT_EQ(*a->bytes, src);
    }
    // The pointers are compared, not the contents, and the second lookup leaves out the leading
    // slash, so both spellings must lead to the same kept copy.
    EXPECT_EQ(a->bytes, web_assets::find(path.substr(1))->bytes) << "decompressed once, the same bytes after";
    auto p = web_assets::packed(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(web_assets::brotli_decompress(p->packed, p->size), *a->bytes);
    ++n;
  }
  // Every listed path was found above, so equal counts mean the table holds nothing beyond the
  // list.
  EXPECT_EQ(n, web_assets::paths().size());
  EXPECT_EQ(web_assets::find("/index.html")->type, "text/html; charset=utf-8");
}

TEST(WebAssets, EveryFontOfTheFontSheetIsPackedAsTrueType) {
  auto css = web_assets::find("/fonts.css");
  ASSERT_TRUE(css);
  const std::string& text = *css->bytes;
  std::size_t faces = 0, pos = 0;
  while ((pos = text.find("@font-face", pos)) != std::string::npos) {
    const std::size_t end = text.find('}', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string face = text.substr(pos, end - pos);
    // The search goes on from the closing brace; otherwise it would find the same block again and
    // never end.
    pos = end;
    ++faces;
    const std::size_t u = face.find("url(\"");
    ASSERT_NE(u, std::string::npos) << face;
    // The 5 skips url(" and the name runs to the next quote: url("a.ttf") gives a.ttf. The sheet's
    // addresses have no leading slash, so one is added for the lookup.
    const std::string url = face.substr(u + 5, face.find('"', u + 5) - u - 5);
    SCOPED_TRACE(url);
    EXPECT_TRUE(url.ends_with(".ttf"));
    EXPECT_NE(face.find("format(\"truetype\")"), std::string::npos);
    auto font = web_assets::find("/" + url);
    ASSERT_TRUE(font);
    EXPECT_TRUE(is_truetype(*font->bytes));
    EXPECT_EQ(font->type, "font/ttf");
  }
  EXPECT_GE(faces, 6u) << "the six families of the pages";
  for (const char* family : {"\"Lalezar\"", "\"Changa\"", "\"Cairo\"", "\"Tajawal\"", "\"Noto Sans Arabic\"",
                             "\"Noto Sans Arabic Medium\""})
    EXPECT_NE(text.find(std::string("font-family: ") + family), std::string::npos) << family;
}

TEST(WebAssets, UnknownAndEscapingPathsAreNotFound) {
  // Paths are looked up exactly as given. "/fonts/../index.html" would lead to a listed page if it
  // were resolved, yet it is not found, and neither is a name in other letter case.
  for (const char* p : {"/nothing.html", "/../index.html", "/fonts/../index.html", "..", "/index.html/..",
                        "/INDEX.HTML", "\\index.html", ""}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(web_assets::find(p));
  }
  // Bytes that are not a Brotli stream give an empty result rather than partial output.
  EXPECT_FALSE(web_assets::brotli_decompress("not brotli", 5));
}

TEST(WebAssets, ThePolicyAllowsInlineScriptsOnlyByHash) {
  // The argument is put after 'self' in script-src. An empty one leaves no extra space, so the
  // directive reads exactly as it would without hashes.
  const std::string plain = web_assets::csp("");
  EXPECT_NE(plain.find("script-src 'self'; "), std::string::npos);
  EXPECT_TRUE(plain.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "));
  EXPECT_TRUE(plain.ends_with("object-src 'none'; frame-src 'self'; worker-src 'none'; base-uri 'none'; "
                              "form-action 'none'"));
  EXPECT_NE(web_assets::csp("'sha256-abc='").find("script-src 'self' 'sha256-abc='; "), std::string::npos);
}

}  // namespace
