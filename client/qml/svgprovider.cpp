#include "qml/svgprovider.h"

#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <initializer_list>
#include <optional>

namespace {

// The renderer, the picture and where the view box lands in it.
struct Canvas {
  QImage image;
  QRectF view_box;
  float scale_x = 0;
  float scale_y = 0;
  float offset_x = 0;
  float offset_y = 0;

  QRectF place(const QRectF& bounds) const {
    return QRectF((bounds.x() - view_box.x()) * scale_x + offset_x, (bounds.y() - view_box.y()) * scale_y + offset_y,
                  bounds.width() * scale_x, bounds.height() * scale_y);
  }
};

// Sizes the picture (the requested size when both sides are positive, else the file's own) and fits the view box into
// it keeping its aspect, centred. Nothing for a degenerate view box.
std::optional<Canvas> fit(QSvgRenderer& renderer, const QSize& requested_size) {
  Canvas canvas;
  canvas.view_box = renderer.viewBoxF();
  if (canvas.view_box.width() < 0.00001 || canvas.view_box.height() < 0.00001) return std::nullopt;
  const QSize size = requested_size.width() > 0 && requested_size.height() > 0 ? requested_size : renderer.defaultSize();
  if (size.isEmpty()) return std::nullopt;
  canvas.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  canvas.image.fill(Qt::transparent);
  const float aspect = static_cast<float>(canvas.view_box.width() / canvas.view_box.height());
  const float w = static_cast<float>(size.width());
  const float h = static_cast<float>(size.height());
  float drawn_w = w;
  float drawn_h = h;
  if (w / h > aspect) {
    drawn_w = h * aspect;
    canvas.offset_x = (w - drawn_w) / 2;
  } else {
    drawn_h = w / aspect;
    canvas.offset_y = (h - drawn_h) / 2;
  }
  canvas.scale_x = drawn_w / static_cast<float>(canvas.view_box.width());
  canvas.scale_y = drawn_h / static_cast<float>(canvas.view_box.height());
  return canvas;
}

void drawElement(QSvgRenderer& renderer, QPainter& painter, const Canvas& canvas, const QString& element) {
  // An element the file lacks draws nothing (the renderer only warns).
  if (!renderer.elementExists(element)) return;
  renderer.render(&painter, element, canvas.place(renderer.boundsOnElement(element)));
}

// Draws the elements, in order, into `image` at the canvas's placement, antialiased.
void drawElements(QSvgRenderer& renderer, const Canvas& canvas, QImage& image, std::initializer_list<QString> elements) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const QString& element : elements) drawElement(renderer, painter, canvas, element);
}

}  // namespace

QmlSvgProvider::QmlSvgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QmlSvgProvider::requestImage(const QString& id, QSize* size, const QSize& requested_size) {
  const qsizetype hash = id.indexOf(QLatin1Char('#'));
  if (hash < 0) return QImage();
  const QString kind = id.left(hash);
  const QString element = id.mid(hash + 1);
  if (kind == QLatin1String("console-ps4"))
    return drawConsoleImage(QStringLiteral(":/icons/console-ps4.svg"), element, size, requested_size);
  if (kind == QLatin1String("console-ps5"))
    return drawConsoleImage(QStringLiteral(":/icons/console-ps5.svg"), element, size, requested_size);
  if (kind == QLatin1String("button-ps"))
    return drawButtonImage(QStringLiteral(":/icons/buttons-ps.svg"), element, size, requested_size);
  if (kind == QLatin1String("button-deck"))
    return drawButtonImage(QStringLiteral(":/icons/buttons-deck.svg"), element, size, requested_size);
  return QImage();
}

QImage QmlSvgProvider::drawConsoleImage(const QString& path, const QString& element, QSize* size,
                                        const QSize& requested_size) {
  QSvgRenderer renderer(path);
  std::optional<Canvas> canvas = fit(renderer, requested_size);
  if (!canvas) return QImage();
  drawElements(renderer, *canvas, canvas->image, {element, QStringLiteral("console")});
  if (size) *size = canvas->image.size();
  return canvas->image;
}

QImage QmlSvgProvider::drawButtonImage(const QString& path, const QString& element, QSize* size,
                                       const QSize& requested_size) {
  QSvgRenderer renderer(path);
  std::optional<Canvas> canvas = fit(renderer, requested_size);
  if (!canvas) return QImage();
  drawElements(renderer, *canvas, canvas->image, {QStringLiteral("circle")});
  // The symbol is cleared out of the disc by its coverage: the disc keeps max(0, disc - symbol) of its alpha, so the
  // antialiased edge of a symbol as large as the disc leaves nothing behind.
  QImage symbol(canvas->image.size(), QImage::Format_ARGB32_Premultiplied);
  symbol.fill(Qt::transparent);
  drawElements(renderer, *canvas, symbol, {element});
  for (int y = 0; y < canvas->image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(canvas->image.scanLine(y));
    const auto* cut = reinterpret_cast<const QRgb*>(symbol.constScanLine(y));
    for (int x = 0; x < canvas->image.width(); ++x) {
      const int alpha = qAlpha(row[x]);
      const int cut_alpha = qAlpha(cut[x]);
      if (alpha == 0 || cut_alpha == 0) continue;
      const int kept = alpha > cut_alpha ? alpha - cut_alpha : 0;
      // premultiplied: every channel scales with the alpha kept
      row[x] = qRgba(qRed(row[x]) * kept / alpha, qGreen(row[x]) * kept / alpha, qBlue(row[x]) * kept / alpha, kept);
    }
  }
  if (size) *size = canvas->image.size();
  return canvas->image;
}
