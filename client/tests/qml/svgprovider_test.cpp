// The console and button pictures drawn from the interface's SVG files.
#include "qml/svgprovider.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryFile>

namespace {

// Draws pictures through the SVG provider and judges them by size, pixel colour and alpha. Each
// test makes its own provider, asks for an id of the form picture#element, and passes the image to
// small helpers that scan a row, a column or the whole picture for non-zero alpha. The tests share
// no state; the last one skips the ids and calls the static drawing functions on a file it writes.
// The program has its own main because the Qt application must exist before the tests run.
int Alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// A row without pixels, as in a null image, counts as transparent, so callers also need a check
// that something was drawn. The row must lie inside the image, since QImage::pixel gives no
// defined result outside it.
bool RowTransparent(const QImage& image, int y) {
  for (int x = 0; x < image.width(); ++x)
    if (Alpha(image, x, y) != 0) return false;
  return true;
}

bool ColumnTransparent(const QImage& image, int x) {
  for (int y = 0; y < image.height(); ++y)
    if (Alpha(image, x, y) != 0) return false;
  return true;
}

// Counts partly transparent pixels too, so a smoothed edge still counts as covered. A null image
// gives 0.
int OpaqueCount(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Alpha(image, x, y) != 0) ++count;
  return count;
}

TEST(SvgProvider, IdsWithoutAPictureGiveANullPicture) {
  QmlSvgProvider provider;
  for (const char* id : {"console-ps5", "console-ps3#light_on", "button-xbox#cross", "", "#light_on",
                         "Console-PS5#light_on"}) {
    // A size no picture can have: finding it unchanged afterwards proves that a failed request
    // leaves the caller's size alone.
    QSize size(-7, -7);
    EXPECT_TRUE(provider.requestImage(QString::fromLatin1(id), &size, QSize(100, 100)).isNull()) << id;
    EXPECT_EQ(size, QSize(-7, -7)) << id;
  }
}

TEST(SvgProvider, SizesFallBackToTheFilesOwnUnlessBothSidesArePositive) {
  QmlSvgProvider provider;
  struct Case {
    const char* id;
    QSize requested;
    QSize expected;
  };
  // One positive side is not used for scaling: 0x50 gives the full 512x136. With both sides
  // positive the image has exactly the requested size, even when the proportions differ.
  const Case cases[] = {
      {"console-ps5#light_on", QSize(0, 50), QSize(512, 136)},
      {"console-ps5#light_on", QSize(300, -1), QSize(512, 136)},
      {"console-ps5#light_on", QSize(-1, -1), QSize(512, 136)},
      {"console-ps4#light_standby", QSize(0, 0), QSize(512, 86)},
      {"button-deck#cross", QSize(0, 0), QSize(512, 512)},
      {"console-ps5#light_on", QSize(150, 40), QSize(150, 40)},
      {"button-ps#box", QSize(20, 90), QSize(20, 90)},
  };
  for (const Case& c : cases) {
    // Starts out invalid (-1, -1), so the comparison below passes only if the provider filled it
    // in.
    QSize size;
    const QImage image = provider.requestImage(QString::fromLatin1(c.id), &size, c.requested);
    EXPECT_EQ(image.size(), c.expected) << c.id;
    EXPECT_EQ(size, c.expected) << c.id;
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied) << c.id;
  }
}

TEST(SvgProvider, ConsoleDrawnCentredWithTransparentMargins) {
  QmlSvgProvider provider;
  // 512x136 into a square: the drawing is 512 wide and 136 high, 188 rows down.
  const QImage image = provider.requestImage(QStringLiteral("console-ps5#light_on"), nullptr, QSize(512, 512));
  ASSERT_EQ(image.size(), QSize(512, 512));
  EXPECT_TRUE(RowTransparent(image, 0));
  // The drawing covers rows 188 to 323; checking 186 and 326 leaves two rows on each side for edge
  // smoothing.
  EXPECT_TRUE(RowTransparent(image, 186));
  EXPECT_TRUE(RowTransparent(image, 326));
  EXPECT_TRUE(RowTransparent(image, 511));
  EXPECT_FALSE(RowTransparent(image, 188 + 30));
  // A tall request: the margins are left and right.
  const QImage tall = provider.requestImage(QStringLiteral("console-ps4#light_on"), nullptr, QSize(512, 300));
  EXPECT_TRUE(RowTransparent(tall, 5));
  EXPECT_FALSE(RowTransparent(tall, 150));
  // At scale 1 the 512 wide drawing leaves (1024 - 512) / 2 = 256 clear columns on each side, so
  // columns 10 and 1013 are margin and 512 is drawn.
  const QImage wide = provider.requestImage(QStringLiteral("console-ps4#light_on"), nullptr, QSize(1024, 86));
  EXPECT_TRUE(ColumnTransparent(wide, 10));
  EXPECT_TRUE(ColumnTransparent(wide, 1013));
  EXPECT_FALSE(ColumnTransparent(wide, 512));
}

TEST(SvgProvider, LightStripTakesTheStateColourAndTheBodyStaysBlack) {
  QmlSvgProvider provider;
  struct Case {
    const char* id;
    QPoint strip;
    QPoint body;
    QRgb colour;
  };
  // Points in the files' own coordinates (drawn at their default sizes): the strip shows in the gap of the body.
  const Case cases[] = {
      {"console-ps5#light_on", QPoint(256, 68), QPoint(256, 30), qRgb(0x00, 0xa7, 0xff)},
      {"console-ps5#light_standby", QPoint(256, 68), QPoint(256, 30), qRgb(0xff, 0xae, 0x2f)},
      {"console-ps4#light_on", QPoint(256, 43), QPoint(256, 20), qRgb(0x00, 0xa7, 0xff)},
      {"console-ps4#light_standby", QPoint(256, 43), QPoint(256, 60), qRgb(0xff, 0xae, 0x2f)},
  };
  for (const Case& c : cases) {
    // The invalid QSize selects the file's own size, which keeps the points above valid without
    // scaling.
    const QImage image = provider.requestImage(QString::fromLatin1(c.id), nullptr, QSize());
    ASSERT_FALSE(image.isNull()) << c.id;
    EXPECT_EQ(image.pixel(c.strip), QColor(c.colour).rgba()) << c.id;
    EXPECT_EQ(image.pixel(c.body), qRgb(0, 0, 0)) << c.id;
  }
  // An element the file lacks: no strip, the body is still drawn.
  const QImage missing = provider.requestImage(QStringLiteral("console-ps5#light_off"), nullptr, QSize());
  ASSERT_FALSE(missing.isNull());
  EXPECT_EQ(Alpha(missing, 256, 68), 0);
  EXPECT_EQ(missing.pixel(256, 30), qRgb(0, 0, 0));
}

TEST(SvgProvider, ButtonSymbolsAreCutOutOfTheWhiteDisc) {
  QmlSvgProvider provider;
  for (const char* family : {"button-ps", "button-deck"}) {
    const QString kind = QString::fromLatin1(family);
    for (const char* symbol : {"cross", "moon", "pyramid", "box"}) {
      const QImage image = provider.requestImage(kind + "#" + symbol, nullptr, QSize(128, 128));
      ASSERT_FALSE(image.isNull()) << family << symbol;
      // The disc's edge is white, the corners transparent, and some of the disc is cut away.
      EXPECT_EQ(image.pixel(64, 4), qRgb(255, 255, 255)) << family << symbol;
      EXPECT_EQ(Alpha(image, 0, 0), 0) << family << symbol;
      // Both pictures have the same size, so their counts compare directly; the "none" picture
      // stands for the uncut disc.
      EXPECT_LT(OpaqueCount(image), OpaqueCount(provider.requestImage(kind + "#none", nullptr, QSize(128, 128))))
          << family << symbol;
    }
    // The disc cut out of itself leaves nothing.
    const QImage circle = provider.requestImage(kind + "#circle", nullptr, QSize(128, 128));
    // Needed before the count, because a null image would also count 0 and pass.
    ASSERT_EQ(circle.size(), QSize(128, 128));
    EXPECT_EQ(OpaqueCount(circle), 0) << family;
  }
}

TEST(SvgProvider, DegenerateViewBoxGivesANullPicture) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 0\">"
             "<rect id=\"console\" width=\"10\" height=\"10\"/></svg>");
  // Closing flushes the text to disk, where the drawing functions open it by name; the file itself
  // stays until the object is destroyed.
  file.close();
  QSize size(-3, -3);
  EXPECT_TRUE(QmlSvgProvider::drawConsoleImage(file.fileName(), QStringLiteral("light_on"), &size, QSize(20, 20)).isNull());
  EXPECT_TRUE(QmlSvgProvider::drawButtonImage(file.fileName(), QStringLiteral("cross"), &size, QSize(20, 20)).isNull());
  // Both calls were given the same variable, so this one check covers them both.
  EXPECT_EQ(size, QSize(-3, -3));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when constructed;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
