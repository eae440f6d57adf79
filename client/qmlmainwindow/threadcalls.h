// Calls handed to the event loop of another thread (the render thread, the GUI thread) as events of their own, so that
// ThreadSanitizer sees the hand-over: Qt hands posted events over under its own futex-based lock, which it cannot see,
// so a call and what its caller wrote before it would look unsynchronised with the thread that runs it.
//
//   post_call(render_control_, [this] { render(); });       // queued
//   run_call(render_control_, [this] { sync(); });          // waits until it has run (at once on the target's thread)
//
// The target must hand the events to `deliver_call` first in its `event()` (RenderControl and QmlMainWindow do).
#pragma once

#include <functional>

class QEvent;
class QObject;

// Any thread: queues `call` to run on `target`'s thread. A call still queued when `target` goes is dropped.
void post_call(QObject* target, std::function<void()> call);
// Any thread: runs `call` on `target`'s thread and returns when it has run; on that thread itself, runs it at once.
void run_call(QObject* target, std::function<void()> call);
// The target's thread, in its `event()`: runs the call `event` carries (true), or false for any other event.
bool deliver_call(QObject* target, QEvent* event);
