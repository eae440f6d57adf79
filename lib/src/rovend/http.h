#pragma once

// The small HTTP subset of the console's LAN protocols: a status line and "key: value" lines up to a blank line.

#include "rovend/log.h"
#include "rovend/stoppipe.h"

// One header line; key and value point into the caller's buffer, which the parser changes in place. The list holds
// the lines in reverse order.
typedef struct rovend_http_header_t {
  const char *key;
  const char *value;
  struct rovend_http_header_t *next;
} rovend_http_header_t;

typedef struct rovend_http_response_t {
  int32_t code;
  rovend_http_header_t *headers;
} rovend_http_response_t;

RovendErrorCode rovend_http_header_parse(rovend_http_header_t **headers, char *buf, size_t buf_size);
void rovend_http_header_free(rovend_http_header_t *headers);
RovendErrorCode rovend_http_response_parse(rovend_http_response_t *response, char *buf, size_t buf_size);
void rovend_http_response_fini(rovend_http_response_t *response);

// First header with exactly this key, or null.
const char *rovend_http_header_find(const rovend_http_header_t *headers, const char *key);
// First header whose key matches ignoring ASCII case, or null.
const char *rovend_http_header_find_nocase(const rovend_http_header_t *headers, const char *key);

// Receives on a non-blocking socket until CR LF CR LF. header_size: bytes up to and including the final LF;
// received_size: everything received (body bytes may follow). timeout_ms UINT64_MAX: no limit.
// 0, 15 timeout, 14 canceled, 6 network, 10 peer closed, 12 buffer full without a complete header.
RovendErrorCode rovend_recv_http_header(rovend_socket_t sock, char *buf, size_t buf_size, size_t *header_size,
                                        size_t *received_size, rovend_stop_pipe_t *stop_pipe, uint64_t timeout_ms);

// Reads a number in C notation (decimal, 0x hexadecimal, leading-0 octal) like strtoul with base 0; 0 when none.
unsigned long long rovend_http_parse_number(const char *text);

#if defined(ROVEND_WITH_INTERNET_PLAY)
typedef struct rovend_rudp_t rovend_rudp_t;
// Internet play: sends request as one RUDP session message acknowledging *remote_counter and waits (3 tries) for
// the answer, whose data after its 2-byte counter is the HTTP text, copied to buf. *remote_counter becomes the
// answer's; *received_size grows by the text's size; header_size as above. 0; 12 when the text exceeds buf_size;
// 10 for an empty text; 16 without a complete header; else the exchange's code.
RovendErrorCode rovend_send_recv_http_header_psn(rovend_rudp_t *rudp, rovend_log_t *log, uint16_t *remote_counter,
                                                 const char *request, size_t request_size, char *buf, size_t buf_size,
                                                 size_t *header_size, size_t *received_size);
#endif
