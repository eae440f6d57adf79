/*
 * Wraps POSIX threads, mutexes and condition variables in small structs whose functions mostly
 * report a RovendErrorCode. A thread is created with a function and a user pointer and ended by a
 * join that can hand back its result. Waiting pairs a condition with a mutex, either bare or with
 * a predicate, and the latch at the end bundles condition, mutex and flag into one object. Role
 * reporting is separate: a callback is registered, and threads pass in their role code.
 */
#pragma once

#include "rovend/common.h"

#include <pthread.h>

typedef void *(*rovend_thread_func)(void *user);

typedef struct rovend_thread_t {
  pthread_t thread;
  rovend_thread_func func;
  void *user;
  void *ret;
} rovend_thread_t;

// Role codes a library thread reports once when it starts.
typedef enum RovendThreadRole : uint32_t {
  // Zero is a real role here, so it cannot serve as a "no role" marker.
  ROVEND_THREAD_ROLE_CTRL = 0,
  ROVEND_THREAD_ROLE_CONGESTION_CONTROL = 1,
  ROVEND_THREAD_ROLE_DISCOVERY = 2,
  ROVEND_THREAD_ROLE_DISCOVERY_SERVICE = 3,
  ROVEND_THREAD_ROLE_TAKION = 4,
  ROVEND_THREAD_ROLE_TAKION_SEND_BUFFER = 5,
  ROVEND_THREAD_ROLE_RUDP_SEND_BUFFER = 6,
  ROVEND_THREAD_ROLE_HOLEPUNCH = 7,
  ROVEND_THREAD_ROLE_FEEDBACK = 8,
  ROVEND_THREAD_ROLE_SESSION = 9,
  ROVEND_THREAD_ROLE_REGIST = 10,
  ROVEND_THREAD_ROLE_GKCRYPT = 11,
} RovendThreadRole;

typedef void (*rovend_thread_affinity_cb)(uint32_t role, void *user);

// user travels as a bare pointer, so what it points to must stay alive for as long as func uses
// it.
RovendErrorCode rovend_thread_create(rovend_thread_t *thread, rovend_thread_func func, void *user);
RovendErrorCode rovend_thread_join(rovend_thread_t *thread, void **ret);
// 0 and the result when the thread ended within ms; 3 for every other outcome, a timeout included.
RovendErrorCode rovend_thread_timedjoin(rovend_thread_t *thread, void **ret, uint64_t ms);
RovendErrorCode rovend_thread_set_name(rovend_thread_t *thread, const char *name);
void rovend_thread_set_affinity_cb(rovend_thread_affinity_cb cb, void *user);
void rovend_thread_set_affinity(uint32_t role);

// Every mutex is re-entrant.
typedef struct rovend_mutex_t {
  pthread_mutex_t mutex;
} rovend_mutex_t;

RovendErrorCode rovend_mutex_init(rovend_mutex_t *mutex, bool rec);
RovendErrorCode rovend_mutex_fini(rovend_mutex_t *mutex);
RovendErrorCode rovend_mutex_lock(rovend_mutex_t *mutex);
RovendErrorCode rovend_mutex_trylock(rovend_mutex_t *mutex);
RovendErrorCode rovend_mutex_unlock(rovend_mutex_t *mutex);

typedef struct rovend_cond_t {
  pthread_cond_t cond;
} rovend_cond_t;

typedef bool (*rovend_check_pred)(void *user);

// Waits without limit when passed as a timeout.
#define ROVEND_WAIT_FOREVER UINT64_MAX

RovendErrorCode rovend_cond_init(rovend_cond_t *cond);
RovendErrorCode rovend_cond_fini(rovend_cond_t *cond);
// The caller must hold mutex, ideally locked just once: a re-entrant mutex held twice is not fully
// released by a pthread wait, which keeps the signalling thread out. Wakeups can be spurious, so
// recheck the condition afterwards.
RovendErrorCode rovend_cond_wait(rovend_cond_t *cond, rovend_mutex_t *mutex);
RovendErrorCode rovend_cond_timedwait(rovend_cond_t *cond, rovend_mutex_t *mutex, uint64_t ms);
// Change the state pred reads under the same mutex, or a signal sent between the check and the
// sleep is lost.
RovendErrorCode rovend_cond_wait_pred(rovend_cond_t *cond, rovend_mutex_t *mutex, rovend_check_pred pred, void *user);
RovendErrorCode rovend_cond_timedwait_pred(rovend_cond_t *cond, rovend_mutex_t *mutex, uint64_t ms,
                                           rovend_check_pred pred, void *user);
RovendErrorCode rovend_cond_signal(rovend_cond_t *cond);
RovendErrorCode rovend_cond_broadcast(rovend_cond_t *cond);

// A one-shot latch: the predicate starts false and is only ever set to true.
typedef struct rovend_bool_pred_cond_t {
  rovend_cond_t cond;
  rovend_mutex_t mutex;
  // Because it never returns to false, a waiter arriving after the signal can still see it.
  bool pred;
} rovend_bool_pred_cond_t;

RovendErrorCode rovend_bool_pred_cond_init(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_fini(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_lock(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_unlock(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_wait(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_timedwait(rovend_bool_pred_cond_t *cond, uint64_t ms);
RovendErrorCode rovend_bool_pred_cond_signal(rovend_bool_pred_cond_t *cond);
RovendErrorCode rovend_bool_pred_cond_broadcast(rovend_bool_pred_cond_t *cond);
