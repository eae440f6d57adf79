#include "qmlmainwindow/threadcalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

#if defined(QV_SANITIZE_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Where a waiting caller learns that its call has run (a standard mutex, which ThreadSanitizer sees).
struct CallDone {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;  // under mutex
};

class CallEvent : public QEvent {
 public:
  CallEvent(std::function<void()> call, CallDone* done) : QEvent(Type()), call_(std::move(call)), done_(done) {}
  // A call dropped with its target no longer keeps its caller waiting.
  ~CallEvent() override { Finish(); }
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void Run() {
    call_();
    Finish();
  }

 private:
  void Finish() {
    if (!done_) return;
    std::lock_guard lock(done_->mutex);
    done_->done = true;
    done_->changed.notify_all();
    done_ = nullptr;
  }

  std::function<void()> call_;
  CallDone* done_;  // the waiting caller's, or null for a queued call
};

// The event is whole before the target's thread may see it: the release comes after it is made, and the target's
// thread acquires before it reads it (as Qt's own lock of the posted events orders them).
void post_event(QObject* target, CallEvent* event) {
#if defined(QV_SANITIZE_THREAD)
  __tsan_release(target);
#endif
  QCoreApplication::postEvent(target, event);
}

}  // namespace

void post_call(QObject* target, std::function<void()> call) { post_event(target, new CallEvent(std::move(call), nullptr)); }

void run_call(QObject* target, std::function<void()> call) {
  if (target->thread() == QThread::currentThread()) {
    call();
    return;
  }
  CallDone done;
  post_event(target, new CallEvent(std::move(call), &done));
  std::unique_lock lock(done.mutex);
  done.changed.wait(lock, [&] { return done.done; });
}

bool deliver_call(QObject* target, QEvent* event) {
  if (event->type() != CallEvent::Type()) return false;
#if defined(QV_SANITIZE_THREAD)
  __tsan_acquire(target);
#else
  (void)target;
#endif
  static_cast<CallEvent*>(event)->Run();
  return true;
}
