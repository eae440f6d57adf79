/*
 * Wraps pthread threads, mutexes and condition variables behind RovendErrorCode results. Waiting
 * is built in layers: the bool condition bundles a flag, a mutex and a condition, and uses the
 * predicate waits, which loop over the plain waits. Condition deadlines run on the monotonic clock
 * and the timed join on the realtime clock. A wait needs its mutex locked by the caller and
 * returns with it locked again.
 */
#include "rovend/thread.h"

#include "rovend/time.h"

#include <cerrno>
#include <ctime>

// Runs on the new thread and keeps the result in the struct, where the join functions read it. The
// struct must therefore stay at its address until the thread has ended.
static void *thread_trampoline(void *arg) {
  rovend_thread_t *thread = static_cast<rovend_thread_t *>(arg);
  thread->ret = thread->func(thread->user);
  return thread->ret;
}

RovendErrorCode rovend_thread_create(rovend_thread_t *thread, rovend_thread_func func, void *user) {
  // Filled in before pthread_create, because the new thread may read them at once.
  thread->func = func;
  thread->user = user;
  thread->ret = nullptr;
  if (pthread_create(&thread->thread, nullptr, thread_trampoline, thread) != 0) return ROVEND_ERR_THREAD;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_thread_join(rovend_thread_t *thread, void **ret) {
  void *r = nullptr;
  if (pthread_join(thread->thread, &r) != 0) return ROVEND_ERR_THREAD;
  if (ret) *ret = thread->ret;
  return ROVEND_ERR_SUCCESS;
}

static struct timespec deadline_after(clockid_t clock, uint64_t ms) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  const uint64_t max_ms = 100ull * 365 * 24 * 3600 * 1000;  // far enough to mean "no limit"
  if (ms > max_ms) ms = max_ms;
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  // pthread rejects a tv_nsec of a full second or more. Example: 10.7 s plus 1500 ms gives 11 s
  // and 1200000000 ns, carried to 12 s and 200000000 ns. Both parts are below one second, so one
  // carry is enough.
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

RovendErrorCode rovend_thread_timedjoin(rovend_thread_t *thread, void **ret, uint64_t ms) {
  // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline. After a timeout, reported as
  // ROVEND_ERR_THREAD like other failures, the thread still has to be joined.
  struct timespec ts = deadline_after(CLOCK_REALTIME, ms);
  void *r = nullptr;
  if (pthread_timedjoin_np(thread->thread, &r, &ts) != 0) return ROVEND_ERR_THREAD;
  if (ret) *ret = thread->ret;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_thread_set_name(rovend_thread_t *thread, const char *name) {
  // Linux keeps at most 15 characters; the name helps debugging only.
  char shortname[16];
  size_t i = 0;
  // pthread_setname_np refuses longer names outright, so they are cut: "Rovend Takion Send Buffer"
  // becomes "Rovend Takion S".
  for (; name[i] && i < 15; i++) shortname[i] = name[i];
  shortname[i] = '\0';
  pthread_setname_np(thread->thread, shortname);
  return ROVEND_ERR_SUCCESS;
}

// Shared by the whole process and not locked, so register the callback before starting threads
// that use it.
static rovend_thread_affinity_cb g_affinity_cb = nullptr;
static void *g_affinity_user = nullptr;

void rovend_thread_set_affinity_cb(rovend_thread_affinity_cb cb, void *user) {
  g_affinity_cb = cb;
  g_affinity_user = user;
}

void rovend_thread_set_affinity(uint32_t role) {
  if (g_affinity_cb) g_affinity_cb(role, g_affinity_user);
}

RovendErrorCode rovend_mutex_init(rovend_mutex_t *mutex, bool rec) {
  (void)rec;  // every mutex is re-entrant
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return ROVEND_ERR_THREAD;
  // The owner may lock again but must unlock as often. A condition wait may not release a mutex
  // held more than once, so hold it once there.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int r = pthread_mutex_init(&mutex->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  ROVEND_ASSERT(r == 0);
  return r == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_THREAD;
}

RovendErrorCode rovend_mutex_fini(rovend_mutex_t *mutex) {
  pthread_mutex_destroy(&mutex->mutex);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_mutex_lock(rovend_mutex_t *mutex) {
  int r = pthread_mutex_lock(&mutex->mutex);
  ROVEND_ASSERT(r == 0);
  (void)r;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_mutex_trylock(rovend_mutex_t *mutex) {
  // The owning thread succeeds here too, since the mutex is recursive.
  return pthread_mutex_trylock(&mutex->mutex) == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_MUTEX_LOCKED;
}

RovendErrorCode rovend_mutex_unlock(rovend_mutex_t *mutex) {
  int r = pthread_mutex_unlock(&mutex->mutex);
  ROVEND_ASSERT(r == 0);
  (void)r;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_cond_init(rovend_cond_t *cond) {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) return ROVEND_ERR_THREAD;
  // Must match the clock used in rovend_cond_timedwait; the deadline then ignores changes of the
  // wall clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int r = pthread_cond_init(&cond->cond, &attr);
  pthread_condattr_destroy(&attr);
  return r == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_THREAD;
}

RovendErrorCode rovend_cond_fini(rovend_cond_t *cond) {
  pthread_cond_destroy(&cond->cond);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_cond_wait(rovend_cond_t *cond, rovend_mutex_t *mutex) {
  return pthread_cond_wait(&cond->cond, &mutex->mutex) == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_THREAD;
}

RovendErrorCode rovend_cond_timedwait(rovend_cond_t *cond, rovend_mutex_t *mutex, uint64_t ms) {
  if (ms == ROVEND_WAIT_FOREVER) return rovend_cond_wait(cond, mutex);
  struct timespec ts = deadline_after(CLOCK_MONOTONIC, ms);
  int r = pthread_cond_timedwait(&cond->cond, &mutex->mutex, &ts);
  if (r == 0) return ROVEND_ERR_SUCCESS;
  return r == ETIMEDOUT ? ROVEND_ERR_TIMEOUT : ROVEND_ERR_THREAD;
}

RovendErrorCode rovend_cond_wait_pred(rovend_cond_t *cond, rovend_mutex_t *mutex, rovend_check_pred pred, void *user) {
  // Checking before the first wait catches a signal that came earlier, and the loop absorbs
  // spurious wakeups.
  while (!pred(user)) {
    RovendErrorCode err = rovend_cond_wait(cond, mutex);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_cond_timedwait_pred(rovend_cond_t *cond, rovend_mutex_t *mutex, uint64_t ms,
                                           rovend_check_pred pred, void *user) {
  uint64_t start = rovend_time_now_monotonic_ms();
  uint64_t elapsed = 0;
  while (!pred(user)) {
    RovendErrorCode err =
        rovend_cond_timedwait(cond, mutex, ms == ROVEND_WAIT_FOREVER ? ROVEND_WAIT_FOREVER : ms - elapsed);
    if (err != ROVEND_ERR_SUCCESS) return err;
    elapsed = rovend_time_now_monotonic_ms() - start;
    // Leaving here keeps ms - elapsed from wrapping below zero. With ms 100 and a wakeup after 30,
    // the next wait gets 70.
    if (elapsed >= ms) return ROVEND_ERR_TIMEOUT;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_cond_signal(rovend_cond_t *cond) {
  pthread_cond_signal(&cond->cond);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_cond_broadcast(rovend_cond_t *cond) {
  pthread_cond_broadcast(&cond->cond);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_bool_pred_cond_init(rovend_bool_pred_cond_t *cond) {
  cond->pred = false;
  RovendErrorCode err = rovend_cond_init(&cond->cond);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_mutex_init(&cond->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_cond_fini(&cond->cond);
    return err;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_bool_pred_cond_fini(rovend_bool_pred_cond_t *cond) {
  rovend_cond_fini(&cond->cond);
  rovend_mutex_fini(&cond->mutex);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_bool_pred_cond_lock(rovend_bool_pred_cond_t *cond) { return rovend_mutex_lock(&cond->mutex); }

RovendErrorCode rovend_bool_pred_cond_unlock(rovend_bool_pred_cond_t *cond) {
  return rovend_mutex_unlock(&cond->mutex);
}

static bool bool_pred_cond_check(void *user) { return static_cast<rovend_bool_pred_cond_t *>(user)->pred; }

RovendErrorCode rovend_bool_pred_cond_wait(rovend_bool_pred_cond_t *cond) {
  // Returns at once when pred is already set; the waits do not clear it.
  return rovend_cond_wait_pred(&cond->cond, &cond->mutex, bool_pred_cond_check, cond);
}

RovendErrorCode rovend_bool_pred_cond_timedwait(rovend_bool_pred_cond_t *cond, uint64_t ms) {
  return rovend_cond_timedwait_pred(&cond->cond, &cond->mutex, ms, bool_pred_cond_check, cond);
}

RovendErrorCode rovend_bool_pred_cond_signal(rovend_bool_pred_cond_t *cond) {
  rovend_mutex_lock(&cond->mutex);
  // Set under the mutex so that a waiter cannot test pred, miss the signal and then sleep.
  cond->pred = true;
  rovend_mutex_unlock(&cond->mutex);
  return rovend_cond_signal(&cond->cond);
}

RovendErrorCode rovend_bool_pred_cond_broadcast(rovend_bool_pred_cond_t *cond) {
  rovend_mutex_lock(&cond->mutex);
  cond->pred = true;
  rovend_mutex_unlock(&cond->mutex);
  return rovend_cond_broadcast(&cond->cond);
}
