// What the window reaches outside itself, as small interfaces: the client back-end and its stream session (built by
// other parts of the client; tests put scripted stand-ins in their place), the process start of the OpenGL relaunch,
// the application quit, the monotonic clock, and the Vulkan results that a software driver never fails (device loss,
// surface and semaphore errors), which tests inject.
#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "settings/enums.h"

class QKeyEvent;
class QMouseEvent;
class QTouchEvent;
class QmlMainWindow;
class QQuickImageProvider;
class Settings;
struct pl_frame;
struct pl_frame_mix;

// What the stream sends of the controllers while the window's own controls may hold the input.
enum class InputBlock {
  kNone,               // the input passes
  kIdle,               // the idle state is sent (the window's controls have the input)
  kIdleUntilReleased,  // the idle state until no button is pressed
};

// The stream session as the window uses it.
class WindowSession : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void SetInputBlock(InputBlock block) = 0;
  virtual void SendFeedbackState() = 0;
  // The window's input while the stream has it; width and height are the window's, in pixels.
  virtual void HandleKeyboardEvent(QKeyEvent*) {}
  virtual void HandleMousePressEvent(QMouseEvent*) {}
  virtual void HandleMouseReleaseEvent(QMouseEvent*) {}
  virtual void HandleMouseMoveEvent(QMouseEvent*, double /*width*/, double /*height*/) {}
  virtual void HandleTouchEvent(QTouchEvent*, double /*width*/, double /*height*/) {}
  virtual void ToggleMute() {}
  // The object whose properties `measuredBitrate`, `averagePacketLoss`, `framesLost` and `connected` (with their
  // change signals) the statistics overlay shows; null when there is none.
  virtual QObject* StatisticsSource() { return nullptr; }

 signals:
  void SessionQuit(int reason, const QString& reason_text);
};

// What the `stream` command asks of the window: the settings of its profile, the display flags of the connect record,
// and the record itself, handed on to the back-end unread.
struct DirectStreamRequest {
  Settings* settings = nullptr;
  bool fullscreen = false;
  bool zoom = false;
  bool stretch = false;
  std::shared_ptr<void> connect_info;
  // The program ends once a failure is shown (--exit-app-on-stream-exit), not only when the window closes.
  bool exit_on_failure = false;
};

// The client back-end as the window uses it. Lives on the GUI thread, child of the window.
class WindowBackend : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void showSessionError(const QString& title, const QString& message) = 0;
  virtual void stopSession(bool sleep) = 0;
  // Creates and starts the session of the `stream` command; it reaches the window through `sessionChanged`, or
  // `sessionStartFailed` tells why there is none.
  virtual void createSession(const DirectStreamRequest& request) = 0;
  // The zero-copy switch of the picture hand-off: hardware pictures go to the window uncopied while it allows it; the
  // window forces copies after a picture fails to map.
  virtual bool zeroCopyAllowed() const { return false; }
  // Asked when the window is to close: false keeps it open (the back-end ends the session first).
  virtual bool closeRequested() { return true; }
  virtual void setForceTransfer(bool) {}

 signals:
  void sessionChanged(WindowSession* session);
  void windowTypeUpdated(WindowType type);
  // The session of the `stream` command could not be made; the reason as the window shows it.
  void sessionStartFailed(const QString& reason);
};

// Vulkan results injected by tests in place of the driver's (empty, or a surface result of VK_SUCCESS: the driver's own
// call and result are used).
struct RenderFaults {
  std::function<VkResult()> surface_create;   // vkCreateXcbSurfaceKHR
  std::function<VkResult()> semaphore_wait;   // the Qt Quick semaphore wait
  std::function<void()> before_first_submit;  // called once, before the first swapchain submit of the run
  std::function<bool()> submit;               // replaces the render thread's pl_swapchain_submit_frame result
  // Called with each queued picture libplacebo mapped, before the window checks it (libplacebo 4.208 never maps a
  // picture to a frame without planes; tests make one).
  std::function<void(pl_frame&)> mapped_frame;
  std::function<bool()> start_frame;          // false: pl_swapchain_start_frame fails without being called
  // Called with the pass's target frame as taken from the swapchain frame (libplacebo 4.208 always gives it a plane;
  // tests take them away).
  std::function<void(pl_frame&)> target_frame;
  // Replaces the window's own check (exposed, of positive size) when a swapchain frame failed to start.
  std::function<bool()> surface_renderable;
  // Called with the frame mix of each queue update of a pass (libplacebo 4.208 gives a queue that holds a picture a mix
  // with a frame; tests empty it).
  std::function<void(pl_frame_mix&)> queue_mix;
};

struct WindowPorts {
  // Builds the back-end (the window is its parent). Null: no back-end.
  std::function<WindowBackend*(Settings*, QmlMainWindow*)> make_backend;
  // The image provider registered under "svg"; null: none.
  std::function<QQuickImageProvider*()> make_svg_provider;
  // Monotonic microseconds (default: rovend_time_now_monotonic_us).
  std::function<std::int64_t()> clock;
  // Sleeps about the given µs for the present throttle (default: the thread sleeps; tests with their own clock advance
  // it instead).
  std::function<void(std::int64_t)> sleep_us;
  // Starts a detached process (default: QProcess::startDetached with the environment).
  std::function<bool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)>
      start_detached;
  // Ends the application's event loop (default: QCoreApplication::quit).
  std::function<void()> quit;
  // Told of every render request the window makes (GUI thread), until the presentation pacing takes them over.
  std::function<void(bool force, int reason)> update_requested;
  // The root QML file.
  QUrl main_qml{QStringLiteral("qrc:/Main.qml")};
  RenderFaults faults;
};
