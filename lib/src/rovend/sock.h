#pragma once

#include "rovend/common.h"

#include <sys/socket.h>

typedef int rovend_socket_t;
#define ROVEND_INVALID_SOCKET (-1)

// Sets or clears non-blocking mode; 0, or 1 when the switch fails.
RovendErrorCode rovend_socket_set_nonblock(rovend_socket_t sock, bool nonblock);
// Closes a socket (ignores ROVEND_INVALID_SOCKET).
void rovend_socket_close(rovend_socket_t sock);
