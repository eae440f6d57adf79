// Window-system input sent with XTest to the X server of the tests (DISPLAY): keys, pointer moves and left-button
// presses, each flushed at once.
#pragma once

#include <QPoint>

namespace window_test {

class FakeInput {
 public:
  FakeInput();
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool ok() const { return display_ != nullptr; }
  // `keysym` is an X key symbol (XK_Return is 0xff0d; Latin-1 letters are their code).
  void key(unsigned long keysym, bool down);
  void move(QPoint global);
  void button(bool down);

 private:
  void* display_;
};

}  // namespace window_test
