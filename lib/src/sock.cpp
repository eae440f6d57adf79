/*
 * Switches a socket between blocking and non-blocking mode without touching its other status
 * flags, and closes it unless it is the invalid marker.
 */
#include "rovend/sock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

RovendErrorCode rovend_socket_set_nonblock(rovend_socket_t sock, bool nonblock) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return ROVEND_ERR_UNKNOWN;
  flags = nonblock ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(sock, F_SETFL, flags) < 0) return ROVEND_ERR_UNKNOWN;
  return ROVEND_ERR_SUCCESS;
}

void rovend_socket_close(rovend_socket_t sock) {
  if (sock != ROVEND_INVALID_SOCKET) close(sock);
}

