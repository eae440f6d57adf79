// The help views the drawing library's page tests draw (ui/tests/help_views.json), written here by the engine's own
// help view writer from readings of a picture, so that the page reads exactly what the engine sends. The file must
// equal what the writer gives now; QV_WRITE_FIXTURES=1 writes it anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpbox/reader.h"
#include "helpbox/view.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using helpbox::PxRect;

constexpr std::uint32_t kW = 1920;
constexpr std::uint32_t kH = 1080;

// A dark picture with two game pad icons drawn in the help box: a red and a blue square.
std::vector<std::uint8_t> picture() {
  std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4, 0);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (std::uint32_t y = y0; y < y0 + 24; ++y)
      for (std::uint32_t x = x0; x < x0 + 24; ++x) {
        std::uint8_t* p = &rgba[(std::size_t{y} * kW + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
  };
  fill(110, 70, 220, 40, 40);
  fill(140, 70, 40, 80, 220);
  return rgba;
}

std::string written() {
  const std::vector<std::uint8_t> rgba = picture();
  const helpbox::Frame frame{rgba, kW, kH};
  json::Value all = json::Value::array();
  // A box whose line pitch was not read, with two icons in a row.
  helpbox::HelpBoxRead slots;
  slots.rect = PxRect{96, 54, 480, 108};
  slots.icons = {PxRect{110, 70, 24, 24}, PxRect{140, 70, 24, 24}};
  slots.fg = {240, 200, 80};
  all.push_back(helpbox::help_view(slots, frame,
                                   "\xD8\xA7\xD8\xB6\xD8\xBA\xD8\xB7 {1}{2} \xD9\x84\xD9\x84\xD9\x82\xD9\x81\xD8\xB2"));
  // A box with its pitch, 54 px on a 1080-high picture.
  helpbox::HelpBoxRead pitched;
  pitched.rect = PxRect{0, 0, 192, 108};
  pitched.pitch = 54;
  pitched.fg = {236, 236, 236};
  all.push_back(helpbox::help_view(pitched, frame, "\xD9\x82\xD9\x81\xD8\xB2"));
  return json::to_pretty_string(all) + "\n";
}

TEST(HelpPageFixtures, TheDrawingTestsHelpViewsAreWhatTheWriterGives) {
  const std::string path = std::string(QV_TEST_DATA_DIR) + "/../../../ui/tests/help_views.json";
  const std::string now = written();
  const char* write = std::getenv("QV_WRITE_FIXTURES");
  if (write != nullptr && std::string(write) == "1") {
    std::ofstream out(path, std::ios::binary);
    out << now;
    ASSERT_TRUE(out.good()) << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), now) << "the help view writer changed: write the fixtures again with QV_WRITE_FIXTURES=1";
}

}  // namespace
