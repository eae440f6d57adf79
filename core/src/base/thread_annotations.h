#pragma once
// Locks the compiler checks: clang's thread-safety analysis (-Wthread-safety) proves that a member written
// `QV_GUARDED_BY(m_)` is only touched while `m_` is held. The analysis needs a mutex type that says it is a lock, so
// guarded members sit behind a `base::Mutex` taken with `base::MutexLock` (or `base::UniqueLock` for a condition
// variable's wait); other compilers see plain standard mutexes.
//
//   base::Mutex m_;
//   int count_ QV_GUARDED_BY(m_) = 0;
//   void add() { base::MutexLock lock(m_); ++count_; }

#include <condition_variable>
#include <mutex>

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
#define QV_ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QV_RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QV_EXCLUDES(...) QV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QV_NO_THREAD_SAFETY_ANALYSIS QV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

// A standard mutex that the analysis knows as a lock.
class QV_CAPABILITY("mutex") Mutex {
 public:
  void lock() QV_ACQUIRE() { m_.lock(); }
  void unlock() QV_RELEASE() { m_.unlock(); }
  bool try_lock() QV_THREAD_ANNOTATION(try_acquire_capability(true)) { return m_.try_lock(); }
  // The standard mutex itself, for a condition variable's wait (base::UniqueLock).
  std::mutex& native() { return m_; }

 private:
  std::mutex m_;
};

// Holds a Mutex for its scope.
class QV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) QV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() QV_RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

// Holds a Mutex for its scope as a std::unique_lock, so that a std::condition_variable can wait on it (the wait lets
// go of the lock and takes it back before it returns, which the analysis counts as held throughout).
class QV_SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& m) QV_ACQUIRE(m) : lock_(m.native()) {}
  ~UniqueLock() QV_RELEASE() {}
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;
  std::unique_lock<std::mutex>& get() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace base
