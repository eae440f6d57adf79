// The annotated locks: a condition variable's waits over a MutexLock, a MutexLock let go and taken again inside its
// scope, and a shared mutex's readers together.
#include "base/thread_annotations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Another thread's try at the mutex: true when it was free.
bool free_for_others(base::Mutex& m) {
  return std::async(std::launch::async, [&m] {
           if (!m.try_lock()) return false;
           m.unlock();
           return true;
         }).get();
}

struct Box {
  base::Mutex m;
  base::CondVar cv;
  int value QV_GUARDED_BY(m) = 0;
};

TEST(CondVar, WaitWakesOnTheChangeAndReturnsWithTheLockHeld) {
  Box box;
  std::jthread setter([&box] {
    std::this_thread::sleep_for(10ms);
    base::MutexLock lock(box.m);
    box.value = 7;
    box.cv.notify_all();
  });
  {
    base::MutexLock lock(box.m);
    box.cv.wait(lock, [&box]() QV_REQUIRES(box.m) { return box.value != 0; });
    EXPECT_EQ(box.value, 7);
    EXPECT_FALSE(free_for_others(box.m));
  }
  // the scope's end let go of it once, and only once
  EXPECT_TRUE(free_for_others(box.m));
}

TEST(CondVar, TimedWaitsAnswerAsTheStandardOnesDoAndKeepTheLock) {
  Box box;
  base::MutexLock lock(box.m);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(box.cv.wait_for(lock, 20ms, [&box]() QV_REQUIRES(box.m) { return box.value != 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 20ms);
  EXPECT_FALSE(box.cv.wait_until(lock, std::chrono::steady_clock::now() + 5ms,
                                 [&box]() QV_REQUIRES(box.m) { return box.value != 0; }));
  EXPECT_EQ(box.cv.wait_for(lock, 1ms), std::cv_status::timeout);
  box.value = 1;
  // a predicate already true returns at once, without waiting
  EXPECT_TRUE(box.cv.wait_for(lock, 30s, [&box]() QV_REQUIRES(box.m) { return box.value != 0; }));
  EXPECT_FALSE(free_for_others(box.m));
}

TEST(MutexLock, UnlockLetsOthersInAndTheScopeEndsWithWhatItHolds) {
  base::Mutex m;
  {
    base::MutexLock lock(m);
    EXPECT_FALSE(free_for_others(m));
    lock.unlock();
    EXPECT_TRUE(free_for_others(m));
    lock.lock();
    EXPECT_FALSE(free_for_others(m));
  }
  EXPECT_TRUE(free_for_others(m));
  {
    base::MutexLock lock(m);
    lock.unlock();
  }
  // a scope that ended let go already is not let go twice: the mutex still works as one
  if (m.try_lock()) {
    EXPECT_FALSE(free_for_others(m));
    m.unlock();
  } else {
    ADD_FAILURE() << "the mutex stayed locked";
  }
}

TEST(SharedMutex, ReadersHoldItTogetherAndAWriterWaitsForThem) {
  base::SharedMutex m;
  std::promise<void> writer_in;
  std::future<void> writer_done;
  {
    base::ReaderLock first(m);
    // a second reader gets in while the first holds it
    auto second = std::async(std::launch::async, [&m] { base::ReaderLock lock(m); });
    EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
    writer_done = std::async(std::launch::async, [&m, &writer_in] {
      base::WriterLock lock(m);
      writer_in.set_value();
    });
    EXPECT_EQ(writer_in.get_future().wait_for(20ms), std::future_status::timeout);
  }
  EXPECT_EQ(writer_done.wait_for(10s), std::future_status::ready);
}

}  // namespace
