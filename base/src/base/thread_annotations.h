#pragma once
// Locks the compiler checks: clang's thread-safety analysis (-Wthread-safety, on in every clang build) proves that a
// member written `QV_GUARDED_BY(m_)` is only touched while `m_` is held. The analysis needs a mutex type that says it
// is a lock, so guarded members sit behind a `base::Mutex` taken with `base::MutexLock` (or a `base::SharedMutex`
// taken with `base::WriterLock` / `base::ReaderLock`); a thread that waits for a change under one waits on a
// `base::CondVar`. Other compilers see plain standard mutexes and condition variables.
//
//   base::Mutex m_;
//   int count_ QV_GUARDED_BY(m_) = 0;
//   void add() { base::MutexLock lock(m_); ++count_; }
//
// A predicate handed to a wait reads guarded members under the lock; it says so, since the analysis checks a lambda's
// body on its own: `cv_.wait(lock, [&]() QV_REQUIRES(m_) { return count_ > 0; });`

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define QV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QV_THREAD_ANNOTATION(x)
#endif

#define QV_CAPABILITY(x) QV_THREAD_ANNOTATION(capability(x))
#define QV_SCOPED_CAPABILITY QV_THREAD_ANNOTATION(scoped_lockable)
#define QV_GUARDED_BY(x) QV_THREAD_ANNOTATION(guarded_by(x))
#define QV_PT_GUARDED_BY(x) QV_THREAD_ANNOTATION(pt_guarded_by(x))
#define QV_ACQUIRED_BEFORE(...) QV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QV_REQUIRES(...) QV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QV_REQUIRES_SHARED(...) QV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define QV_ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QV_ACQUIRE_SHARED(...) QV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define QV_RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QV_RELEASE_SHARED(...) QV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define QV_RELEASE_GENERIC(...) QV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define QV_TRY_ACQUIRE(...) QV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QV_EXCLUDES(...) QV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QV_NO_THREAD_SAFETY_ANALYSIS QV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

class CondVar;

// A standard mutex that the analysis knows as a lock.
class QV_CAPABILITY("mutex") Mutex {
 public:
  void lock() QV_ACQUIRE() { m_.lock(); }
  void unlock() QV_RELEASE() { m_.unlock(); }
  bool try_lock() QV_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex m_;
};

// Holds a Mutex for its scope; unlock() and lock() let go of it and take it again inside the scope.
class QV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) QV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() QV_RELEASE() {
    if (held_) m_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  void unlock() QV_RELEASE() {
    m_.unlock();
    held_ = false;
  }
  void lock() QV_ACQUIRE() {
    m_.lock();
    held_ = true;
  }

 private:
  friend class CondVar;
  Mutex& m_;
  bool held_ = true;
};

// A standard condition variable over a held MutexLock: the same waits as std::condition_variable, on the same
// standard mutex underneath.
class CondVar {
 public:
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

  void wait(MutexLock& lock) {
    Adopted a(lock);
    cv_.wait(a.lock);
  }
  template <class Pred>
  void wait(MutexLock& lock, Pred pred) {
    Adopted a(lock);
    cv_.wait(a.lock, std::move(pred));
  }
  template <class Rep, class Period>
  std::cv_status wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& d) {
    Adopted a(lock);
    return cv_.wait_for(a.lock, d);
  }
  template <class Rep, class Period, class Pred>
  bool wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& d, Pred pred) {
    Adopted a(lock);
    return cv_.wait_for(a.lock, d, std::move(pred));
  }
  template <class Clock, class Duration>
  std::cv_status wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& t) {
    Adopted a(lock);
    return cv_.wait_until(a.lock, t);
  }
  template <class Clock, class Duration, class Pred>
  bool wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& t, Pred pred) {
    Adopted a(lock);
    return cv_.wait_until(a.lock, t, std::move(pred));
  }

 private:
  // The lock's standard mutex, held on entry and again on every way out, lent to the standard wait.
  struct Adopted {
    explicit Adopted(MutexLock& l) : lock(l.m_.m_, std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    std::unique_lock<std::mutex> lock;
  };
  std::condition_variable cv_;
};

// A standard shared mutex that the analysis knows as a lock: writers hold it alone, readers together.
class QV_CAPABILITY("mutex") SharedMutex {
 public:
  void lock() QV_ACQUIRE() { m_.lock(); }
  void unlock() QV_RELEASE() { m_.unlock(); }
  void lock_shared() QV_ACQUIRE_SHARED() { m_.lock_shared(); }
  void unlock_shared() QV_RELEASE_SHARED() { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
};

// Holds a SharedMutex alone for its scope.
class QV_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& m) QV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~WriterLock() QV_RELEASE() { m_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& m_;
};

// Holds a SharedMutex together with the other readers for its scope.
class QV_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& m) QV_ACQUIRE_SHARED(m) : m_(m) { m_.lock_shared(); }
  ~ReaderLock() QV_RELEASE() { m_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_;
};

}  // namespace base
