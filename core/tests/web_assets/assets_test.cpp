// The packed web interface: every listed file comes back byte for byte, paths outside the table are refused, and
// pages carry the CSP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_assets/assets.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebAssets, EveryListedFileDecompressesToItsSourceBytesOnceAndIsKept) {
  const fs::path root = QV_SOURCE_ROOT;
  std::ifstream list(root / "core/src/web_assets/assets.txt");
  std::string line;
  std::size_t n = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string path, source;
    f >> path >> source;
    SCOPED_TRACE(path);
    auto a = web_assets::find(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a->bytes, read_file(root / source));
    EXPECT_EQ(a->bytes, web_assets::find(path.substr(1))->bytes) << "decompressed once, the same bytes after";
    auto p = web_assets::packed(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(web_assets::brotli_decompress(p->packed, p->size), *a->bytes);
    ++n;
  }
  EXPECT_EQ(n, web_assets::paths().size());
  EXPECT_EQ(web_assets::find("/index.html")->type, "text/html; charset=utf-8");
}

TEST(WebAssets, UnknownAndEscapingPathsAreNotFound) {
  for (const char* p : {"/nothing.html", "/../index.html", "/fonts/../index.html", "..", "/index.html/..",
                        "/INDEX.HTML", "\\index.html", ""}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(web_assets::find(p));
  }
  EXPECT_FALSE(web_assets::brotli_decompress("not brotli", 5));
}

TEST(WebAssets, ThePolicyAllowsInlineScriptsOnlyByHash) {
  const std::string plain = web_assets::csp("");
  EXPECT_NE(plain.find("script-src 'self'; "), std::string::npos);
  EXPECT_TRUE(plain.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "));
  EXPECT_TRUE(plain.ends_with("object-src 'none'; frame-src 'self'; worker-src 'none'; base-uri 'none'; "
                              "form-action 'none'"));
  EXPECT_NE(web_assets::csp("'sha256-abc='").find("script-src 'self' 'sha256-abc='; "), std::string::npos);
}

}  // namespace
