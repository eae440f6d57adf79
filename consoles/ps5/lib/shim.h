// The adaptor under ps::lib: it allocates and owns every object of the protocol library, fills the library's option
// and connect records with the program's fixed values, and turns the library's callbacks into plain calls with scalar
// arguments and NUL-terminated texts. Its records are zero-filled at allocation and freed only by its own stop and
// free operations; ps::lib holds them as opaque pointers. Every operation given a null record does nothing.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "rovend/discoveryservice.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "rovend/session.h"

// The wrapper's log callback and its user pointer; a record's log object points at its own pair.
typedef void (*ps_shim_log_fn)(void* user, uint32_t level, const char* text);
struct ps_shim_log_pair {
  ps_shim_log_fn fn;
  void* user;
};

// One discovered console; the texts belong to the library and live only during the call.
struct ps_shim_host {
  uint32_t state;  // 0 unknown, 1 ready, 2 standby
  uint8_t is_ps5;
  const char* address;
  const char* host_name;
  const char* host_id;
  const char* system_version;
};
typedef void (*ps_shim_hosts_fn)(void* user, const ps_shim_host* hosts, size_t count);

// A registration's keys, copied out of the library's record.
struct ps_shim_regist_result {
  char server_nickname[32];  // the last byte is always 0
  uint8_t server_mac[6];
  uint8_t regist_key[16];
  uint8_t rp_key[16];
};
// kind: 0 success (with the record), 1 failed, 2 canceled.
typedef void (*ps_shim_regist_fn)(void* user, int kind, const ps_shim_regist_result* result);

// Session events: kind 1 connected, 2 login PIN request (value: the incorrect flag), 3 quit (value: the error flag,
// text: the reason), 4 rumble (value: left << 8 | right), 5 nickname (text).
typedef void (*ps_shim_event_fn)(void* user, uint32_t kind, uint32_t value, const char* text);
typedef bool (*ps_shim_video_fn)(void* user, const uint8_t* bytes, size_t size, int32_t frames_lost);
typedef void (*ps_shim_audio_header_fn)(void* user, uint32_t channels, uint32_t rate, uint32_t frame_size);
typedef void (*ps_shim_audio_frame_fn)(void* user, const uint8_t* bytes, size_t size);

// The six wrapper pointers of a session, in this order.
struct ps_shim_session_fns {
  void* user;
  ps_shim_log_fn log;
  ps_shim_event_fn event;
  ps_shim_video_fn video;
  ps_shim_audio_header_fn audio_header;
  ps_shim_audio_frame_fn audio_frame;
};

struct ps_shim_discovery {
  rovend_log_t log;
  ps_shim_log_pair log_pair;
  rovend_discovery_service_t service;
  ps_shim_hosts_fn hosts_fn;
  void* hosts_user;
};

struct ps_shim_regist {
  rovend_log_t log;
  ps_shim_log_pair log_pair;
  rovend_regist_t regist;
  ps_shim_regist_fn result_fn;
  void* result_user;
};

struct ps_shim_session {
  rovend_log_t log;
  ps_shim_log_pair log_pair;
  rovend_session_t session;
  ps_shim_session_fns fns;
  rovend_controller_state_t controller;  // the state last sent
};

// The search's service options: 8 hosts, dropped after 3 missed pings, a ping every 500 ms after a first one at
// 500 ms, sent to 255.255.255.255 port 987 and to one extra entry per address (IPv4, network order, port 0), the
// extra block absent when there are none. `extra` is allocated here (4 when memory runs out) and freed by the caller
// with free(); the options point into `send` and `extra`; the callback is ps_shim_on_hosts with `cb_user`.
struct ps_shim_discovery_setup {
  rovend_discovery_service_options_t options;
  sockaddr_storage send;
  sockaddr_storage* extra;
};
RovendErrorCode ps_shim_discovery_setup_fill(ps_shim_discovery_setup* setup, const uint32_t* addresses, size_t count,
                                             void* cb_user);

RovendErrorCode ps_shim_lib_init(void);
const char* ps_shim_error_string(RovendErrorCode code);

// One WAKEUP datagram with the credential to the PS5 port of the host.
RovendErrorCode ps_shim_wakeup(const char* host, uint64_t credential);

// addresses: IPv4 in host order. On success *out is the running search.
RovendErrorCode ps_shim_discovery_start(ps_shim_discovery** out, const uint32_t* addresses, size_t count,
                                        ps_shim_hosts_fn hosts_fn, void* hosts_user, ps_shim_log_fn log_fn,
                                        void* log_user);
// Stops and joins the service, then frees the record.
void ps_shim_discovery_free(ps_shim_discovery* d);

RovendErrorCode ps_shim_regist_start(ps_shim_regist** out, const char* host, const uint8_t account_id[8],
                                     uint32_t pin, ps_shim_regist_fn result_fn, void* result_user,
                                     ps_shim_log_fn log_fn, void* log_user);
// Stops the registration, joins its thread, then frees the record.
void ps_shim_regist_free(ps_shim_regist* r);

struct ps_shim_video_profile {
  uint32_t width, height, max_fps, bitrate;
  uint8_t codec;  // 1 H.265, anything else H.264
};
RovendErrorCode ps_shim_session_start(ps_shim_session** out, const char* host, const uint8_t regist_key[16],
                                      const uint8_t morning[16], const ps_shim_video_profile* profile,
                                      const ps_shim_session_fns* fns);
// The connect record of a session (what ps_shim_session_start hands the library), for a look at its fixed values.
void ps_shim_connect_info_fill(rovend_connect_info_t* info, const char* host, const uint8_t regist_key[16],
                               const uint8_t morning[16], const ps_shim_video_profile* profile);
void ps_shim_set_controller(ps_shim_session* s, uint32_t buttons, uint8_t l2, uint8_t r2, int16_t left_x,
                            int16_t left_y, int16_t right_x, int16_t right_y);
void ps_shim_set_login_pin(ps_shim_session* s, const char* pin);
void ps_shim_request_idr(ps_shim_session* s);
// Stops the session, joins its thread, releases it and frees the record.
void ps_shim_session_stop(ps_shim_session* s);

// The library's callbacks (user: the shim's record); exposed so that a record filled by hand can be driven.
void ps_shim_on_log(uint32_t level, const char* text, void* user);
void ps_shim_on_hosts(rovend_discovery_host_t* hosts, size_t count, void* user);
void ps_shim_on_regist(rovend_regist_event_t* event, void* user);
void ps_shim_on_event(rovend_event_t* event, void* user);
bool ps_shim_on_video(uint8_t* bytes, size_t size, int32_t frames_lost, bool frame_recovered, void* user);
void ps_shim_on_audio_header(rovend_audio_header_t* header, void* user);
void ps_shim_on_audio_frame(uint8_t* bytes, size_t size, void* user);
