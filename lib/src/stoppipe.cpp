/*
 * Makes socket waits that another thread can end, by polling an eventfd beside the socket. A stop
 * adds to the eventfd's counter, which stays readable until a reset, so it ends the current wait
 * and later ones too. Connecting and sending try the system call first and wait only when the
 * socket is not ready. They expect a non-blocking socket, since a stop cannot interrupt a call
 * that blocks by itself.
 */
#include "rovend/stoppipe.h"

#include "rovend/time.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

RovendErrorCode rovend_stop_pipe_init(rovend_stop_pipe_t *pipe) {
  pipe->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return pipe->fd < 0 ? ROVEND_ERR_UNKNOWN : ROVEND_ERR_SUCCESS;
}

void rovend_stop_pipe_fini(rovend_stop_pipe_t *pipe) {
  if (pipe->fd >= 0) close(pipe->fd);
  pipe->fd = -1;
}

void rovend_stop_pipe_stop(rovend_stop_pipe_t *pipe) {
  uint64_t one = 1;
  ssize_t r = write(pipe->fd, &one, sizeof(one));
  (void)r;  // a counter at its limit is set already
}

// One read takes the whole counter back to zero, however many stops were written. EAGAIN means
// that none was pending, which is as good.
RovendErrorCode rovend_stop_pipe_reset(rovend_stop_pipe_t *pipe) {
  uint64_t v;
  ssize_t r = read(pipe->fd, &v, sizeof(v));
  if (r < 0 && errno != EAGAIN) return ROVEND_ERR_UNKNOWN;
  return ROVEND_ERR_SUCCESS;
}

// Waits for the pipe (may be null) and the socket (may be -1) until the monotonic deadline (UINT64_MAX: none).
static RovendErrorCode wait_until(rovend_stop_pipe_t *pipe, rovend_socket_t sock, bool write, uint64_t deadline_ms) {
  struct pollfd fds[2];
  // poll() skips an entry with a negative descriptor, which is how a missing pipe or socket is
  // left out.
  fds[0].fd = pipe ? pipe->fd : -1;
  fds[0].events = POLLIN;
  fds[1].fd = sock;
  fds[1].events = write ? POLLOUT : POLLIN;
  for (;;) {
    int timeout = -1;
    if (deadline_ms != UINT64_MAX) {
      uint64_t now = rovend_time_now_monotonic_ms();
      uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
      // poll() takes an int, so a longer wait is done in rounds; the deadline is checked again
      // after each.
      timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    fds[0].revents = fds[1].revents = 0;
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ROVEND_ERR_UNKNOWN;
    }
    // Tested before the socket, so a stop wins when both are ready.
    if (fds[0].revents) return ROVEND_ERR_CANCELED;
    if (fds[1].revents & POLLNVAL) return ROVEND_ERR_UNKNOWN;
    // Errors and hang-ups count as ready too; the caller's next call on the socket finds the
    // cause.
    if (fds[1].revents) return ROVEND_ERR_SUCCESS;
    if (r == 0) {
      if (deadline_ms != UINT64_MAX && rovend_time_now_monotonic_ms() >= deadline_ms) return ROVEND_ERR_TIMEOUT;
    }
  }
}

static uint64_t deadline_from(uint64_t ms) {
  if (ms == UINT64_MAX) return UINT64_MAX;
  uint64_t now = rovend_time_now_monotonic_ms();
  // Saturates one below UINT64_MAX, so a huge but finite wait neither wraps round nor turns into
  // "no deadline".
  return ms > UINT64_MAX - 1 - now ? UINT64_MAX - 1 : now + ms;
}

RovendErrorCode rovend_stop_pipe_select_single(rovend_stop_pipe_t *pipe, rovend_socket_t sock, bool write,
                                               uint64_t ms) {
  return wait_until(pipe, sock, write, deadline_from(ms));
}

RovendErrorCode rovend_stop_pipe_connect(rovend_stop_pipe_t *pipe, rovend_socket_t sock, const struct sockaddr *addr,
                                         socklen_t addrlen, uint64_t ms) {
  if (connect(sock, addr, addrlen) == 0) return ROVEND_ERR_SUCCESS;
  if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) {
    // Deliberate: an unreachable or down host that connect() reports at once (Linux does so for an "unreachable"
    // route or a neighbour that never answered) maps to ROVEND_ERR_HOST_DOWN (8) and ROVEND_ERR_HOST_UNREACH (9),
    // the codes the same causes get when they arrive after the wait below, rather than to the generic
    // ROVEND_ERR_NETWORK; a caller sees one code per cause whatever the timing.
    switch (errno) {
      case ECONNREFUSED: return ROVEND_ERR_CONNECTION_REFUSED;
      case EHOSTDOWN: return ROVEND_ERR_HOST_DOWN;
      case EHOSTUNREACH: return ROVEND_ERR_HOST_UNREACH;
      default: return ROVEND_ERR_NETWORK;
    }
  }
  RovendErrorCode err = rovend_stop_pipe_select_single(pipe, sock, true, ms);
  if (err == ROVEND_ERR_CANCELED || err == ROVEND_ERR_TIMEOUT) return err;
  if (err != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;

  struct sockaddr_storage peer;
  socklen_t peer_len = sizeof(peer);
  // A socket turns writable when the connect fails as well. Only a connected one has a peer; for
  // ENOTCONN the cause is fetched from SO_ERROR.
  if (getpeername(sock, reinterpret_cast<struct sockaddr *>(&peer), &peer_len) == 0) return ROVEND_ERR_SUCCESS;
  if (errno != ENOTCONN) return ROVEND_ERR_UNKNOWN;

  int so_err = 0;
  socklen_t so_len = sizeof(so_err);
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &so_err, &so_len) != 0) return ROVEND_ERR_UNKNOWN;
  switch (so_err) {
    case EHOSTDOWN: return ROVEND_ERR_HOST_DOWN;
    case EHOSTUNREACH: return ROVEND_ERR_HOST_UNREACH;
    case ETIMEDOUT: return ROVEND_ERR_TIMEOUT;
    case ECONNREFUSED: return ROVEND_ERR_CONNECTION_REFUSED;
    default: return ROVEND_ERR_UNKNOWN;
  }
}

RovendErrorCode rovend_stop_pipe_send_all(rovend_stop_pipe_t *pipe, rovend_socket_t sock, const void *buf, size_t size,
                                          uint64_t ms) {
  uint64_t deadline = deadline_from(ms);
  const uint8_t *p = static_cast<const uint8_t *>(buf);
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. A partial send goes on
    // from sent, under the one deadline taken above.
    ssize_t r = send(sock, p + sent, size - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      RovendErrorCode err = wait_until(pipe, sock, true, deadline);
      if (err != ROVEND_ERR_SUCCESS) return err == ROVEND_ERR_UNKNOWN ? ROVEND_ERR_NETWORK : err;
      continue;
    }
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}
