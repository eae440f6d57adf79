/*
 * Each object sends over its own X connection, which the senders use unchecked, so ok() must hold
 * before the first call.
 */
#include "fake_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace window_test {

FakeInput::FakeInput() : display_(XOpenDisplay(nullptr)) {}

FakeInput::~FakeInput() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void FakeInput::key(unsigned long keysym, bool down) {
  auto* d = static_cast<Display*>(display_);
  // Shift is not added: 0x41 (A) and 0x61 (a) press the same key.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), down ? True : False, 0);
  XFlush(d);
}

void FakeInput::move(QPoint global) {
  auto* d = static_cast<Display*>(display_);
  // Screen -1 is the one the pointer is on.
  XTestFakeMotionEvent(d, -1, global.x(), global.y(), 0);
  XFlush(d);
}

void FakeInput::button(bool down) {
  auto* d = static_cast<Display*>(display_);
  XTestFakeButtonEvent(d, 1, down ? True : False, 0);
  XFlush(d);
}

}  // namespace window_test
