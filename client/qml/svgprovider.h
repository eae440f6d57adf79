// The "svg" image provider of the client's interface: console pictures with their light strip and controller button
// pictures, each drawn from one element of an SVG file in the program's resources at the requested size.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class QmlSvgProvider : public QQuickImageProvider {
 public:
  QmlSvgProvider();

  // id: "<kind>#<element>", kind "console-ps4", "console-ps5", "button-ps" or "button-deck". A null picture for an id
  // without "#" or of another kind. `size`, when given, receives the picture's size.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;

  // The element over its light strip ("console" drawn over `element`).
  static QImage drawConsoleImage(const QString& path, const QString& element, QSize* size, const QSize& requested_size);
  // The element cut out of the white disc "circle".
  static QImage drawButtonImage(const QString& path, const QString& element, QSize* size, const QSize& requested_size);
};
