#pragma once
// Locks the compiler checks: clang's thread-safety analysis (-Wthread-safety) proves that a member written
// `QV_GUARDED_BY(m_)` is only touched while `m_` is held. The analysis needs a mutex type that says it is a lock, so
// guarded members sit behind a `base::Mutex` taken with `base::MutexLock`; other compilers see plain standard
// mutexes. A clang build folder configured with -DCMAKE_CXX_FLAGS=-Wthread-safety reports every access the analysis
// cannot prove.
//
//   base::Mutex m_;
//   int count_ QV_GUARDED_BY(m_) = 0;
//   void add() { base::MutexLock lock(m_); ++count_; }

#include <mutex>

#if defined(__clang__)
#define QV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QV_THREAD_ANNOTATION(x)
#endif

#define QV_CAPABILITY(x) QV_THREAD_ANNOTATION(capability(x))
#define QV_SCOPED_CAPABILITY QV_THREAD_ANNOTATION(scoped_lockable)
#define QV_GUARDED_BY(x) QV_THREAD_ANNOTATION(guarded_by(x))
#define QV_ACQUIRED_BEFORE(...) QV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QV_REQUIRES(...) QV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QV_ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QV_RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace base {

// A standard mutex that the analysis knows as a lock.
class QV_CAPABILITY("mutex") Mutex {
 public:
  void lock() QV_ACQUIRE() { m_.lock(); }
  void unlock() QV_RELEASE() { m_.unlock(); }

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

}  // namespace base
