#pragma once

#include "rovend/sock.h"

// Cancellation handle of socket waits: once set, every wait on it returns 14 (canceled) until it is reset.
typedef struct rovend_stop_pipe_t {
  int fd;  // eventfd; readable while set
} rovend_stop_pipe_t;

RovendErrorCode rovend_stop_pipe_init(rovend_stop_pipe_t *pipe);
void rovend_stop_pipe_fini(rovend_stop_pipe_t *pipe);
void rovend_stop_pipe_stop(rovend_stop_pipe_t *pipe);
RovendErrorCode rovend_stop_pipe_reset(rovend_stop_pipe_t *pipe);

// Waits until sock is readable (write false) or writable (write true), or the pipe is set, or ms passed.
// 0 ready, 14 pipe set (wins over a ready socket), 15 timeout, 1 anything else. sock -1: a cancellable sleep.
// ms -1 (UINT64_MAX): no limit.
RovendErrorCode rovend_stop_pipe_select_single(rovend_stop_pipe_t *pipe, rovend_socket_t sock, bool write,
                                               uint64_t ms);
// Connects a non-blocking stream socket within ms, cancellable through the pipe.
RovendErrorCode rovend_stop_pipe_connect(rovend_stop_pipe_t *pipe, rovend_socket_t sock, const struct sockaddr *addr,
                                         socklen_t addrlen, uint64_t ms);
// Sends all of buf within ms (counted from the start), waiting for write readiness through the pipe (may be null)
// when the socket would block. 0, 14, 15, or 6 for a failed or empty send.
RovendErrorCode rovend_stop_pipe_send_all(rovend_stop_pipe_t *pipe, rovend_socket_t sock, const void *buf, size_t size,
                                          uint64_t ms);
