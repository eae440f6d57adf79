/*
 * Runs the thread, mutex, condition and stop pipe wrappers against real threads, sockets and short
 * sleeps, and checks the error code each situation gives. The worker functions receive pointers to
 * objects on the test's stack, so a test joins its worker before those objects go away. Timing
 * checks use the requested wait as a lower bound and leave wide room above it, so a slow machine
 * does not fail them. The stop pipe tests move from plain sleeps to socket readiness, connecting
 * and sending, and a stopped pipe has to end the wait in each of them until it is reset.
 */
#include "rovend/stoppipe.h"
#include "rovend/thread.h"
#include "rovend/time.h"

#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Hands its own argument back, so a join can be checked by comparing the result with the address
// passed in. The int must stay alive until the join. It is in milliseconds: 300 becomes 300000 for
// usleep.
void *sleep_then_return(void *user) {
  usleep(static_cast<useconds_t>(*static_cast<int *>(user)) * 1000);
  return user;
}

TEST(Thread, JoinReturnsResult) {
  int ms = 1;
  rovend_thread_t t;
  ASSERT_EQ(rovend_thread_create(&t, sleep_then_return, &ms), ROVEND_ERR_SUCCESS);
  // The name has 28 characters, more than the 15 Linux keeps for a thread, and the call must still
  // report success.
  EXPECT_EQ(rovend_thread_set_name(&t, "Rovend Test Thread Long Name"), ROVEND_ERR_SUCCESS);
  void *ret = nullptr;
  ASSERT_EQ(rovend_thread_join(&t, &ret), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(ret, &ms);
}

TEST(Thread, TimedJoinOnRunningThreadIsThreadError) {
  int ms = 300;
  rovend_thread_t t;
  ASSERT_EQ(rovend_thread_create(&t, sleep_then_return, &ms), ROVEND_ERR_SUCCESS);
  // 10 ms is far short of the thread's 300 ms. The failed attempt must leave the thread joinable,
  // because the next call joins it and collects its result.
  EXPECT_EQ(rovend_thread_timedjoin(&t, nullptr, 10), ROVEND_ERR_THREAD);
  void *ret = nullptr;
  EXPECT_EQ(rovend_thread_timedjoin(&t, &ret, 5000), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(ret, &ms);
}

// Written by the callback and read by the test. The role starts at 99 so that a callback which
// never ran cannot pass for one that delivered the expected role.
struct AffinitySeen {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> role{99};
};

void affinity_cb(uint32_t role, void *user) {
  auto *s = static_cast<AffinitySeen *>(user);
  s->role = role;
  s->calls++;
}

TEST(Thread, AffinityCallback) {
  AffinitySeen seen;
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_CTRL);  // nothing stored: no effect
  rovend_thread_set_affinity_cb(affinity_cb, &seen);
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_GKCRYPT);
  // Clears the callback while seen is still alive. The call after it must then reach nothing,
  // which keeps the count at 1 and the role unchanged.
  rovend_thread_set_affinity_cb(nullptr, nullptr);
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_CTRL);
  EXPECT_EQ(seen.calls.load(), 1);
  // Pins the numeric value of ROVEND_THREAD_ROLE_GKCRYPT, so renumbering the roles fails here.
  EXPECT_EQ(seen.role.load(), 11u);
}

// Carries the mutex into the second thread and its answer back. The result is read only after the
// join, so it needs no lock.
struct TrylockCtx {
  rovend_mutex_t *m;
  RovendErrorCode result;
};

// Releases the mutex on the thread that took it, so a successful attempt leaves nothing held when
// the thread ends.
void *trylock_other(void *user) {
  auto *c = static_cast<TrylockCtx *>(user);
  c->result = rovend_mutex_trylock(c->m);
  if (c->result == ROVEND_ERR_SUCCESS) rovend_mutex_unlock(c->m);
  return nullptr;
}

TEST(Mutex, ReentrantAndTrylock) {
  rovend_mutex_t m;
  ASSERT_EQ(rovend_mutex_init(&m, false), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_mutex_lock(&m), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_mutex_lock(&m), ROVEND_ERR_SUCCESS);  // same thread again
  // The owner's trylock counts as a further hold: two locks and this one make three.
  EXPECT_EQ(rovend_mutex_trylock(&m), ROVEND_ERR_SUCCESS);
  // Starts as success, so reading ROVEND_ERR_MUTEX_LOCKED later proves the other thread really
  // tried.
  TrylockCtx ctx{&m, ROVEND_ERR_SUCCESS};
  rovend_thread_t t;
  ASSERT_EQ(rovend_thread_create(&t, trylock_other, &ctx), ROVEND_ERR_SUCCESS);
  rovend_thread_join(&t, nullptr);
  EXPECT_EQ(ctx.result, ROVEND_ERR_MUTEX_LOCKED);
  // Three holds need three unlocks. With only two, the second thread below would still find the
  // mutex locked.
  rovend_mutex_unlock(&m);
  rovend_mutex_unlock(&m);
  rovend_mutex_unlock(&m);
  ASSERT_EQ(rovend_thread_create(&t, trylock_other, &ctx), ROVEND_ERR_SUCCESS);
  rovend_thread_join(&t, nullptr);
  EXPECT_EQ(ctx.result, ROVEND_ERR_SUCCESS);
  rovend_mutex_fini(&m);
}

// The flag needs no atomic, since the test changes it on the same thread that waits.
bool flag_pred(void *user) { return *static_cast<bool *>(user); }

TEST(Cond, TimedWaitPred) {
  rovend_mutex_t m;
  rovend_cond_t c;
  rovend_mutex_init(&m, true);
  rovend_cond_init(&c);
  // Held across all the waits below, as a condition wait needs its mutex locked by the caller and
  // returns with it locked again.
  rovend_mutex_lock(&m);
  bool flag = true;
  uint64_t t0 = rovend_time_now_monotonic_ms();
  EXPECT_EQ(rovend_cond_timedwait_pred(&c, &m, 20000, flag_pred, &flag), ROVEND_ERR_SUCCESS);
  EXPECT_LT(rovend_time_now_monotonic_ms() - t0, 10000u) << "a true predicate ends the wait before its time";
  flag = false;
  // A zero timeout with a false predicate returns at once with the timeout code, so it serves as a
  // poll.
  EXPECT_EQ(rovend_cond_timedwait_pred(&c, &m, 0, flag_pred, &flag), ROVEND_ERR_TIMEOUT);
  t0 = rovend_time_now_monotonic_ms();
  // Nobody signals c, so the full 30 ms must pass before the wait gives up.
  EXPECT_EQ(rovend_cond_timedwait_pred(&c, &m, 30, flag_pred, &flag), ROVEND_ERR_TIMEOUT);
  EXPECT_GE(rovend_time_now_monotonic_ms() - t0, 30u);
  EXPECT_EQ(rovend_cond_timedwait(&c, &m, 5), ROVEND_ERR_TIMEOUT);
  rovend_mutex_unlock(&m);
  rovend_cond_fini(&c);
  rovend_mutex_fini(&m);
}

struct PredCtx {
  rovend_bool_pred_cond_t *cond;
  int delay_ms;
};

// Broadcasts after the delay, which gives the test time to be inside its wait already.
void *signal_later(void *user) {
  auto *p = static_cast<PredCtx *>(user);
  usleep(static_cast<useconds_t>(p->delay_ms) * 1000);
  rovend_bool_pred_cond_broadcast(p->cond);
  return nullptr;
}

TEST(Cond, BoolPredLatch) {
  rovend_bool_pred_cond_t cond;
  ASSERT_EQ(rovend_bool_pred_cond_init(&cond), ROVEND_ERR_SUCCESS);
  rovend_bool_pred_cond_lock(&cond);
  // Nothing has been broadcast yet, so this shows the condition starts out unset.
  EXPECT_EQ(rovend_bool_pred_cond_timedwait(&cond, 10), ROVEND_ERR_TIMEOUT);
  PredCtx ctx{&cond, 20};
  rovend_thread_t t;
  ASSERT_EQ(rovend_thread_create(&t, signal_later, &ctx), ROVEND_ERR_SUCCESS);
  // The limit of 5000 ms is far above the worker's 20 ms delay, so success can only come from the
  // broadcast.
  EXPECT_EQ(rovend_bool_pred_cond_timedwait(&cond, 5000), ROVEND_ERR_SUCCESS);
  rovend_bool_pred_cond_unlock(&cond);
  rovend_thread_join(&t, nullptr);
  rovend_bool_pred_cond_lock(&cond);
  EXPECT_EQ(rovend_bool_pred_cond_wait(&cond), ROVEND_ERR_SUCCESS);  // stays set
  EXPECT_EQ(rovend_bool_pred_cond_timedwait(&cond, 0), ROVEND_ERR_SUCCESS);
  rovend_bool_pred_cond_unlock(&cond);
  rovend_bool_pred_cond_fini(&cond);

  // Signals with no waiter present. A bare condition variable would lose that wakeup; here the
  // stored flag keeps it, so the later wait succeeds.
  rovend_bool_pred_cond_t early;
  rovend_bool_pred_cond_init(&early);
  rovend_bool_pred_cond_signal(&early);  // before anyone waits
  rovend_bool_pred_cond_lock(&early);
  EXPECT_EQ(rovend_bool_pred_cond_timedwait(&early, 1000), ROVEND_ERR_SUCCESS);
  rovend_bool_pred_cond_unlock(&early);
  rovend_bool_pred_cond_fini(&early);
}

TEST(StopPipe, CancellableSleep) {
  rovend_stop_pipe_t pipe;
  ASSERT_EQ(rovend_stop_pipe_init(&pipe), ROVEND_ERR_SUCCESS);
  uint64_t t0 = rovend_time_now_monotonic_ms();
  // With -1 there is no socket to watch, and the call works as a sleep that the pipe can
  // interrupt.
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, -1, false, 20), ROVEND_ERR_TIMEOUT);
  EXPECT_GE(rovend_time_now_monotonic_ms() - t0, 20u);
  rovend_stop_pipe_stop(&pipe);
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, -1, false, 5000), ROVEND_ERR_CANCELED);
  // With the largest timeout, only the pipe can end this wait in practice.
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, -1, false, UINT64_MAX), ROVEND_ERR_CANCELED);  // stays set
  EXPECT_EQ(rovend_stop_pipe_reset(&pipe), ROVEND_ERR_SUCCESS);
  // A zero timeout now reports a timeout instead of a cancel, which shows the reset cleared the
  // stop. The pipe can be used again without a new init.
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, -1, false, 0), ROVEND_ERR_TIMEOUT);
  rovend_stop_pipe_fini(&pipe);
}

TEST(StopPipe, PipeWinsOverReadySocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);
  // The bool picks the direction: false waits until the socket can be read, and nothing has
  // arrived. True in the next call waits until it can be written, which a fresh socket allows at
  // once.
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, sv[0], false, 10), ROVEND_ERR_TIMEOUT);
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, sv[0], true, 10), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, sv[0], false, 10), ROVEND_ERR_SUCCESS);
  rovend_stop_pipe_stop(&pipe);
  // The byte written above is still unread, so socket and pipe are both ready, and the stop must
  // be the one reported.
  EXPECT_EQ(rovend_stop_pipe_select_single(&pipe, sv[0], false, 10), ROVEND_ERR_CANCELED);
  rovend_stop_pipe_fini(&pipe);
  close(sv[0]);
  close(sv[1]);
}

// Port 0 lets the kernel pick a free port on bind; the caller then reads the real one back with
// getsockname.
sockaddr_in loopback(const char *ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// The connect helper needs a socket whose connect() returns at once, so that the waiting happens
// where the pipe and the timeout can end it.
int nonblocking_tcp() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  rovend_socket_set_nonblock(s, true);
  return s;
}

TEST(StopPipe, ConnectOutcomes) {
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);

  // A listener: connect succeeds.
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in la = loopback("127.0.0.21", 0);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&la), sizeof(la)), 0);
  ASSERT_EQ(listen(l, 4), 0);
  socklen_t len = sizeof(la);
  getsockname(l, reinterpret_cast<sockaddr *>(&la), &len);
  int s = nonblocking_tcp();
  EXPECT_EQ(rovend_stop_pipe_connect(&pipe, s, reinterpret_cast<sockaddr *>(&la), sizeof(la), 2000),
            ROVEND_ERR_SUCCESS);
  close(s);

  // Nobody listening: refused.
  sockaddr_in closed = la;
  // Closing the listener leaves its port with nobody behind it, while the copied address still
  // names that port, so the connect is refused.
  close(l);
  s = nonblocking_tcp();
  EXPECT_EQ(rovend_stop_pipe_connect(&pipe, s, reinterpret_cast<sockaddr *>(&closed), sizeof(closed), 2000),
            ROVEND_ERR_CONNECTION_REFUSED);
  close(s);

  // A pipe set beforehand cancels the wait.
  int l2 = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in la2 = loopback("127.0.0.22", 0);
  bind(l2, reinterpret_cast<sockaddr *>(&la2), sizeof(la2));
  listen(l2, 4);
  len = sizeof(la2);
  getsockname(l2, reinterpret_cast<sockaddr *>(&la2), &len);
  // The listener is live this time, so neither a refusal nor the 2000 ms limit can explain how the
  // connect ends.
  rovend_stop_pipe_stop(&pipe);
  s = nonblocking_tcp();
  // A non-blocking connect over loopback is always still in progress when connect() returns, so the wait runs and
  // sees the pipe.
  EXPECT_EQ(rovend_stop_pipe_connect(&pipe, s, reinterpret_cast<sockaddr *>(&la2), sizeof(la2), 2000),
            ROVEND_ERR_CANCELED);
  close(s);
  close(l2);
  rovend_stop_pipe_fini(&pipe);
}

TEST(StopPipe, ConnectTimesOutAndMapsAnUnreachableRoute) {
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);
  std::string ip = rovend_test::lo_addr(23);
  rovend_test::HangingListener hang(ip, 40123);
  sockaddr_in a = rovend_test::addr4(ip, 40123);
  int s = nonblocking_tcp();
  EXPECT_EQ(rovend_stop_pipe_connect(&pipe, s, reinterpret_cast<sockaddr *>(&a), sizeof(a), 50), ROVEND_ERR_TIMEOUT);
  close(s);
  rovend_stop_pipe_fini(&pipe);

  // An "unreachable" route made inside a namespace of the test's own.
  int r = rovend_test::run_in_netns([] {
    // The return value tells failures apart: 10 means the route could not be added, 20 plus the
    // error code means connect gave another result, and 0 is a pass.
    if (system("ip route add unreachable 10.99.0.0/16") != 0) return 10;
    rovend_stop_pipe_t p;
    rovend_stop_pipe_init(&p);
    sockaddr_in to = rovend_test::addr4("10.99.0.1", 9295);
    int sock = nonblocking_tcp();
    RovendErrorCode err = rovend_stop_pipe_connect(&p, sock, reinterpret_cast<sockaddr *>(&to), sizeof(to), 1000);
    close(sock);
    rovend_stop_pipe_fini(&p);
    return err == ROVEND_ERR_HOST_UNREACH ? 0 : 20 + err;
  });
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

TEST(StopPipe, SendAllThroughFullSocketTimesOutAndCancels) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  rovend_socket_set_nonblock(sv[0], true);
  // 8 << 20 is 8388608 bytes, more than the socket pair buffers by default. Nobody reads sv[1], so
  // sending stalls partway and has to wait.
  std::vector<uint8_t> big(8 << 20);
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);
  EXPECT_EQ(rovend_stop_pipe_send_all(&pipe, sv[0], big.data(), big.size(), 30), ROVEND_ERR_TIMEOUT);
  // The buffer is still full from the first call, so the second send must wait again and meets the
  // stopped pipe well before its 1000 ms.
  rovend_stop_pipe_stop(&pipe);
  EXPECT_EQ(rovend_stop_pipe_send_all(&pipe, sv[0], big.data(), big.size(), 1000), ROVEND_ERR_CANCELED);
  close(sv[1]);
  // Without this reset the next send could report the old cancel instead of the closed peer.
  rovend_stop_pipe_reset(&pipe);
  // Peer gone: broken pipe is a network error, and no SIGPIPE ends the process.
  EXPECT_EQ(rovend_stop_pipe_send_all(&pipe, sv[0], big.data(), 10, 1000), ROVEND_ERR_NETWORK);
  close(sv[0]);
  rovend_stop_pipe_fini(&pipe);
}

}  // namespace
