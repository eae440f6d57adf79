// The one property of the stand-in render window that QML cannot declare (its name starts with a capital).
#pragma once

#include <QObject>

class MockWindowBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(double ZoomFactor MEMBER zoom_factor_ NOTIFY zoomFactorChanged)
 public:
  using QObject::QObject;
 signals:
  void zoomFactorChanged();

 private:
  double zoom_factor_ = 0;
};
