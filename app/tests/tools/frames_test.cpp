// Frames folders and picture files as the developer tools read them.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "image_decode/decode.h"
#include "pictures.h"
#include "tools/frames.h"

namespace {

namespace fs = std::filesystem;

// APPDATA has to be set before this is called. The folder is emptied first because the tests
// compare whole listings, and one file from an earlier run would change them.
fs::path fresh_dir(const std::string& name) {
  const fs::path d = fs::path(std::getenv("APPDATA")) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The default content is no picture, so the listing tests also show that files are chosen by name
// without being decoded. The temporary stream closes at the end of the statement, so the file is
// complete on return.
void touch(const fs::path& p, const std::string& bytes = "x") { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<std::string> names(const app::PathList& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(app::frame_name(p));
  return out;
}

// Names sort by byte value: Z.png comes before c.png because capitals have lower codes, and
// frame_10ms.png before frame_9ms.png because '1' is less than '9'. Left out are b.PNG for its
// capitals, e.jpeg, c.png.txt, .png, which is a bare name without an extension, and a_overlay.png.
TEST(FrameFolders, ListingsPickTheirFilesAndSortThem) {
  const auto dir = fresh_dir("frames");
  for (const char* n : {"a_overlay.png", "b.PNG", "c.png", "d.jpg", "Z.png", "e.jpeg", ".png", "c.png.txt",
                        "f_overlay.jpg", "frame_10ms.png", "frame_9ms.png"})
    touch(dir / n);
  fs::create_directories(dir / "sub.png");  // a folder named like a frame is listed like one

  const auto pngs = app::collect_frame_pngs(dir);
  ASSERT_TRUE(pngs.ok());
  EXPECT_EQ(names(*pngs),
            (std::vector<std::string>{"Z.png", "c.png", "frame_10ms.png", "frame_9ms.png", "sub.png"}));

  // This listing adds the .jpg files. f_overlay.jpg stays in, so the overlay rule covers PNG names
  // only.
  const auto pictures = app::collect_frame_pictures(dir);
  ASSERT_TRUE(pictures.ok());
  EXPECT_EQ(names(*pictures),
            (std::vector<std::string>{"Z.png", "c.png", "d.jpg", "f_overlay.jpg", "frame_10ms.png", "frame_9ms.png",
                                      "sub.png"}));
  // The entries are paths joined to the folder, which a caller can open without adding the folder
  // again.
  for (const auto& p : *pictures) EXPECT_EQ(p.parent_path(), dir);
}

TEST(FrameFolders, TheFourFileExample) {
  const auto dir = fresh_dir("four");
  for (const char* n : {"a_overlay.png", "b.PNG", "c.png", "d.jpg"}) touch(dir / n);
  EXPECT_EQ(names(*app::collect_frame_pngs(dir)), (std::vector<std::string>{"c.png"}));
  EXPECT_EQ(names(*app::collect_frame_pictures(dir)),
            (std::vector<std::string>{"c.png", "d.jpg"}));
}

TEST(FrameFolders, FolderThatCannotBeOpenedIsAnError) {
  const auto missing = fs::path(std::getenv("APPDATA")) / "no-such-folder";
  for (const auto& r : {app::collect_frame_pngs(missing), app::collect_frame_pictures(missing)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "could not read folder " + missing.string() + ": No such file or directory");
  }
  // An empty folder is a success with an empty list, which callers can tell from a folder that
  // cannot be opened.
  const auto empty = fresh_dir("empty");
  EXPECT_TRUE(app::collect_frame_pictures(empty)->empty());
}

TEST(FrameFolders, FrameNameIsTheFileNameWithBrokenBytesReplaced) {
  EXPECT_EQ(app::frame_name("/x/y/frame_12345ms.png"), "frame_12345ms.png");
  // The byte FF never occurs in valid UTF-8, and the three bytes EF BF BD are U+FFFD, the
  // replacement character. The dot after each escape matters, since a hex escape takes in every
  // hex digit that follows it.
  EXPECT_EQ(app::frame_name("/x/bad\xff.png"), "bad\xEF\xBF\xBD.png");
}

// --- decoding ---------------------------------------------------------------------------------------------------

image_decode::Picture decoded(const fs::path& p) {
  auto r = image_decode::decode_file(p);
  // A failed decode is recorded without ending the test. The empty picture returned then fails the
  // caller's comparisons too, and the remaining files of a table are still checked.
  if (!r) {
    ADD_FAILURE() << r.error().message() << (r.error().causes().empty() ? "" : ": " + r.error().causes()[0]);
    return {};
  }
  return std::move(r).value();
}

// Two pointers cannot be list elements of type byte, so the braces pick the range constructor,
// which turns each int into a byte.
std::vector<std::uint8_t> px(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(PictureDecoding, PngColourTypesAllBecomeRgba) {
  const auto dir = fresh_dir("png");
  // The third pixel is blue with alpha 0. It has to come back with its blue intact, so colours
  // must not be multiplied by alpha.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
  ASSERT_TRUE(tools_fixture::write_png(dir / "rgba.png", rgba, 2, 2, PNG_FORMAT_RGBA));
  const std::uint8_t rgb[] = {1, 2, 3, 250, 251, 252};
  ASSERT_TRUE(tools_fixture::write_png(dir / "rgb.png", rgb, 2, 1, PNG_FORMAT_RGB));
  const std::uint8_t grey[] = {0, 77, 255};
  ASSERT_TRUE(tools_fixture::write_png(dir / "grey.png", grey, 3, 1, PNG_FORMAT_GRAY));
  const std::uint8_t grey_alpha[] = {90, 0, 200, 255};
  ASSERT_TRUE(tools_fixture::write_png(dir / "ga.png", grey_alpha, 2, 1, PNG_FORMAT_GA));
  // 16-bit samples come down to 8 bits by plain scaling, without a gamma curve: 257 * 100 gives
  // 100, 0x8080 gives 128, 257 gives 1 and 65534 gives 255. The missing alpha becomes 255.
  const std::uint16_t deep[] = {0, 257 * 100, 65535, 0x8080, 257, 65534};  // 16-bit channels, no alpha
  ASSERT_TRUE(tools_fixture::write_png(dir / "deep.png", deep, 2, 1, PNG_FORMAT_LINEAR_RGB));
  const std::uint8_t palette[] = {200, 100, 50, 255, 0, 0, 0, 0, 30, 60, 90, 127};  // with transparent entries
  // Each index picks four bytes of the palette. Index 2 gives 30, 60, 90, 127, and index 1 gives
  // the fully transparent entry, so alpha has to come from the palette as well.
  const std::uint8_t indices[] = {2, 0, 1, 2};
  ASSERT_TRUE(tools_fixture::write_png(dir / "palette.png", indices, 4, 1, PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP,
                                       palette, 3));

  struct Case {
    const char* file;
    std::uint32_t w, h;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {"rgba.png", 2, 2, px({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40})},
      {"rgb.png", 2, 1, px({1, 2, 3, 255, 250, 251, 252, 255})},
      {"grey.png", 3, 1, px({0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255})},
      {"ga.png", 2, 1, px({90, 90, 90, 0, 200, 200, 200, 255})},
      {"deep.png", 2, 1, px({0, 100, 255, 255, 128, 1, 255, 255})},
      {"palette.png", 4, 1, px({30, 60, 90, 127, 200, 100, 50, 255, 0, 0, 0, 0, 30, 60, 90, 127})},
  };
  // Width and height are checked apart from the bytes, since a picture of the wrong shape can hold
  // the same number of bytes.
  for (const auto& c : cases) {
    const auto p = decoded(dir / c.file);
    EXPECT_EQ(p.width, c.w) << c.file;
    EXPECT_EQ(p.height, c.h) << c.file;
    EXPECT_EQ(p.rgba, c.want) << c.file;
  }
}

TEST(PictureDecoding, PngAndJpegOfOneFrameGiveTheSameLayout) {
  const auto dir = fresh_dir("both");
  tools_fixture::Rgba frame{64, 32, std::vector<std::uint8_t>(64 * 32 * 4)};
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    const std::size_t x = (i / 4) % 64;
    // Red and blue differ strongly in both halves. A decoder that swapped them would be off by 160
    // on the left, where red is 200 and blue is 40, far over the limit below.
    frame.pixels[i] = x < 32 ? 200 : 20;
    frame.pixels[i + 1] = 120;
    frame.pixels[i + 2] = x < 32 ? 40 : 220;
    frame.pixels[i + 3] = 255;
  }
  ASSERT_TRUE(tools_fixture::write_png(dir / "f.png", frame));
  ASSERT_TRUE(tools_fixture::write_jpeg(dir / "f.jpg", frame, 98));
  const auto png = decoded(dir / "f.png");
  const auto jpg = decoded(dir / "f.jpg");
  EXPECT_EQ(png.rgba, frame.pixels);
  ASSERT_EQ(jpg.width, 64u);
  ASSERT_EQ(jpg.height, 32u);
  // The loop indexes both buffers with one counter, so their sizes have to match before it runs.
  ASSERT_EQ(jpg.rgba.size(), frame.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const int x = static_cast<int>((i / 4) % 64);
    if (x >= 28 && x < 36) continue;  // the edge between the halves rings a little
    // Alpha takes part too: the JPEG has none, and the decoder has to fill in 255.
    worst = std::max(worst, std::abs(int(jpg.rgba[i]) - int(frame.pixels[i])));
  }
  EXPECT_LE(worst, 4);
}

// A PNG signature, an IHDR chunk for the given size and the head of an empty IDAT chunk.
std::string png_header(std::uint32_t w, std::uint32_t h) {
  std::string s = "\x89PNG\r\n\x1a\n";
  std::string chunk = "IHDR";
  // PNG stores numbers with the highest byte first, so a width of 100000 (0x000186A0) becomes 00
  // 01 86 A0.
  for (std::uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) chunk += static_cast<char>((v >> (8 * k)) & 0xFF);
  // The explicit length keeps the zero bytes, which would otherwise end the string early. The
  // literals below need it for the same reason.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // CRC-32, one bit at a time, over the chunk's type and data but not its length, as PNG defines
  // it. With a wrong checksum the file could be refused as damaged before its size is looked at.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : chunk) {
    crc ^= c;
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The length field counts the data alone: 4 + 4 bytes of size and the 5 bytes after them make
  // 13.
  s += std::string("\x00\x00\x00\x0d", 4) + chunk;
  for (int k = 3; k >= 0; --k) s += static_cast<char>((crc >> (8 * k)) & 0xFF);
  return s + std::string("\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e", 12);
}

TEST(PictureDecoding, ErrorsNameTheirCause) {
  const auto dir = fresh_dir("bad");
  tools_fixture::Rgba frame{40, 40, std::vector<std::uint8_t>(40 * 40 * 4, 90)};
  ASSERT_TRUE(tools_fixture::write_png(dir / "good.png", frame));
  ASSERT_TRUE(tools_fixture::write_jpeg(dir / "good.jpg", frame));
  std::ifstream png_in(dir / "good.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), {});
  // The cut files keep the opening bytes of their format. They are recognised as PNG or JPEG and
  // fail in the decoder, while text.png and empty.png are not recognised at all.
  touch(dir / "cut.png", png.substr(0, png.size() / 2));
  touch(dir / "cut.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF");
  touch(dir / "text.png", "hello");
  touch(dir / "empty.png", "");
  // As RGBA this picture would take 40 billion bytes. The expected message is about size, so the
  // refusal has to come from the header, before missing pixel data is noticed.
  touch(dir / "huge.png", png_header(100000, 100000));

  struct Case {
    fs::path file;
    std::string message;
    bool has_cause;
  };
  const Case cases[] = {
      {dir / "cut.png", "PNG decoding failed", true},
      {dir / "cut.jpg", "JPEG decoding failed", true},
      {dir / "text.png", "unsupported picture format", false},
      {dir / "empty.png", "unsupported picture format", false},
      {dir / "huge.png", "picture too large", false},
      {dir / "missing.png", "could not read " + (dir / "missing.png").string(), true},
      {dir, "could not read " + dir.string(), true},
  };
  for (const auto& c : cases) {
    const auto r = app::load_picture(c.file);
    ASSERT_FALSE(r.ok()) << c.file;
    const app::ToolError& e = r.error();
    EXPECT_EQ(e.message(), c.message) << c.file;
    EXPECT_EQ(!e.causes().empty() && !e.causes()[0].empty(), c.has_cause) << c.file << ": " << e.text();
  }
  // A missing file and a folder share the "could not read" message and differ only in the cause,
  // so the system's text is compared in full for both.
  EXPECT_EQ(app::load_picture(dir / "missing.png").error().causes(),
            std::vector<std::string>{"No such file or directory"});
  EXPECT_EQ(app::load_picture(dir).error().causes(), std::vector<std::string>{"Is a directory"});
}

}  // namespace
