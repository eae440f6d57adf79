#pragma once

// The record of one remote-play session shared by the client and the phases that run it: connect information,
// callbacks and sinks, events and quit reasons, and the session's operations and thread.

#include "rovend/audio.h"
#include "rovend/controller.h"
#include "rovend/ctrl.h"
#include "rovend/ecdh.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "rovend/rpcrypt.h"
#include "rovend/stoppipe.h"
#include "rovend/streamconnection.h"
#include "rovend/thread.h"
#include "rovend/videoreceiver.h"

#include <netdb.h>

typedef struct rovend_connect_video_profile_t {
  uint32_t width;
  uint32_t height;
  uint32_t max_fps;
  uint32_t bitrate;  // kbit/s
  RovendCodec codec;
} rovend_connect_video_profile_t;

typedef enum RovendVideoResolutionPreset : uint32_t {
  ROVEND_VIDEO_RESOLUTION_PRESET_360p = 1,
  ROVEND_VIDEO_RESOLUTION_PRESET_540p = 2,
  ROVEND_VIDEO_RESOLUTION_PRESET_720p = 3,
  ROVEND_VIDEO_RESOLUTION_PRESET_1080p = 4,
} RovendVideoResolutionPreset;

typedef enum RovendVideoFPSPreset : uint32_t {
  ROVEND_VIDEO_FPS_PRESET_30 = 30,
  ROVEND_VIDEO_FPS_PRESET_60 = 60,
} RovendVideoFPSPreset;

void rovend_connect_video_profile_preset(rovend_connect_video_profile_t *profile, RovendVideoResolutionPreset resolution,
                                         RovendVideoFPSPreset fps);

enum : uint32_t {
  ROVEND_AUDIO_VIDEO_DISABLED_AUDIO = 1,
  ROVEND_AUDIO_VIDEO_DISABLED_VIDEO = 2,
};

typedef struct rovend_connect_info_t {
  bool ps5;
  const char *host;
  char regist_key[16];
  uint8_t morning[16];
  rovend_connect_video_profile_t video_profile;
  bool video_profile_auto_downgrade;
  bool enable_keyboard;
  bool enable_dualsense;
  uint32_t audio_video_disabled;
  bool auto_regist;
  void *holepunch_session;
  uint8_t psn_account_id[8];
  double packet_loss_max;
  bool enable_idr_on_fec_failure;
} rovend_connect_info_t;

typedef enum RovendQuitReason : uint32_t {
  ROVEND_QUIT_REASON_NONE = 0,
  ROVEND_QUIT_REASON_STOPPED = 1,
  ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN = 2,
  ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED = 3,
  ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE = 4,
  ROVEND_QUIT_REASON_SESSION_REQUEST_RP_CRASH = 5,
  ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH = 6,
  ROVEND_QUIT_REASON_CTRL_UNKNOWN = 7,
  ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED = 8,
  ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED = 9,
  ROVEND_QUIT_REASON_STREAM_CONNECTION_UNKNOWN = 10,
  ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED = 11,
  ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN = 12,
  ROVEND_QUIT_REASON_PSN_REGIST_FAILED = 13,
} RovendQuitReason;

const char *rovend_quit_reason_string(RovendQuitReason reason);

typedef enum RovendEventType : uint32_t {
  ROVEND_EVENT_CONNECTED = 0,
  ROVEND_EVENT_LOGIN_PIN_REQUEST = 1,
  ROVEND_EVENT_HOLEPUNCH = 2,
  ROVEND_EVENT_REGIST = 3,
  ROVEND_EVENT_NICKNAME_RECEIVED = 4,
  ROVEND_EVENT_KEYBOARD_OPEN = 5,
  ROVEND_EVENT_KEYBOARD_TEXT_CHANGE = 6,
  ROVEND_EVENT_KEYBOARD_REMOTE_CLOSE = 7,
  ROVEND_EVENT_RUMBLE = 8,
  ROVEND_EVENT_QUIT = 9,
  ROVEND_EVENT_TRIGGER_EFFECTS = 10,
  ROVEND_EVENT_MOTION_RESET = 11,
  ROVEND_EVENT_LED_COLOR = 12,
  ROVEND_EVENT_PLAYER_INDEX = 13,
  ROVEND_EVENT_HAPTIC_INTENSITY = 14,
  ROVEND_EVENT_TRIGGER_INTENSITY = 15,
  ROVEND_EVENT_VIDEO_FEC_FAILURE = 16,
} RovendEventType;

// Zeroed before each use; valid only during the callback.
typedef struct rovend_event_t {
  RovendEventType type;
  union {
    struct {
      bool pin_incorrect;
    } login_pin_request;
    struct {
      bool finished;
    } data_holepunch;
    rovend_registered_host_t registered_host;
    struct {
      char server_nickname[32];
    } server_nickname;
    struct {
      const char *text;
    } keyboard;
    struct {
      uint8_t unknown;
      uint8_t left;
      uint8_t right;
    } rumble;
    struct {
      RovendQuitReason reason;
      const char *reason_str;
      // with ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED: the connection was lost (the console's port
      // closed, nothing arrived from it), the reason text the library's own; false for the console's own disconnect
      bool connection_lost;
    } quit;
    struct {
      uint8_t type_left;
      uint8_t type_right;
      uint8_t left[10];
      uint8_t right[10];
    } trigger_effects;
    struct {
      uint8_t r, g, b;
    } led_state;
    uint8_t player_index;
    int32_t intensity;
    struct {
      int32_t frame_index;
      bool idr_requested;
    } video_fec_failure;
  };
} rovend_event_t;

typedef void (*rovend_event_cb)(rovend_event_t *event, void *user);
typedef void (*rovend_display_sink_cb)(void *user, bool cant_display);

typedef struct rovend_holepunch_regist_info_t rovend_holepunch_regist_info_t;

typedef struct rovend_display_sink_t {
  void *user;
  rovend_display_sink_cb cb;
} rovend_display_sink_t;

#define ROVEND_SESSION_ID_SIZE_MAX 80

typedef struct rovend_session_t {
  bool ps5;
  struct addrinfo *addrinfos;          // host lookup (LAN play), owned
  struct addrinfo *addrinfo_selected;  // the entry the session request connected to (points into addrinfos)
  char hostname[256];
  char regist_key[16];
  uint8_t morning[16];
  uint8_t did[32];
  rovend_connect_video_profile_t video_profile;
  bool video_profile_auto_downgrade;
  uint32_t audio_video_disabled;
  bool enable_keyboard;
  bool enable_dualsense;
  bool enable_idr_on_fec_failure;
  bool auto_regist;
  uint8_t psn_account_id[8];
  // Internet play (client build): the holepunch session given at init (owned, finished by fini after the RUDP
  // channel), the RUDP channel on its punched ctrl socket (owned), and what the set-up selected: the console's
  // address text and ctrl port, and the registration material. Written by the session thread before it uses them.
  void *holepunch_session;
  struct rovend_rudp_t *rudp;
  char psn_selected_addr[65];
  uint16_t psn_ctrl_port;
  rovend_socket_t *psn_data_sock;  // the holepunch session's punched data socket after the data punch, or null
  rovend_holepunch_regist_info_t *psn_regist_info;  // owned copy, null until read
  RovendTarget target;
  uint8_t nonce[16];
  rovend_rpcrypt_t rpcrypt;
  char session_id[ROVEND_SESSION_ID_SIZE_MAX];
  uint8_t handshake_key[16];
  uint32_t mtu_in;
  uint32_t mtu_out;
  uint64_t rtt_us;
  bool dontfrag;
  rovend_ecdh_t ecdh;
  RovendQuitReason quit_reason;
  char *quit_reason_str;
  bool quit_connection_lost;  // see the quit event's connection_lost
  rovend_event_cb event_cb;
  void *event_cb_user;
  rovend_video_sample_cb video_sample_cb;
  void *video_sample_cb_user;
  rovend_audio_sink_t audio_sink;
  rovend_audio_sink_t haptics_sink;
  rovend_display_sink_t display_sink;
  rovend_thread_t session_thread;
  rovend_cond_t state_cond;
  rovend_mutex_t state_mutex;
  rovend_stop_pipe_t stop_pipe;
  bool should_stop;
  bool ctrl_failed;
  bool ctrl_session_id_received;
  bool ctrl_login_pin_requested;
  bool login_pin_entered;
  bool psn_regist_done;
  bool stream_connection_switch_received;
  uint8_t *login_pin;
  size_t login_pin_size;
  rovend_ctrl_t ctrl;
  rovend_log_t *log;
  rovend_stream_connection_t stream_connection;
  rovend_controller_state_t controller_state;  // stream_connection.feedback_sender_mutex
} rovend_session_t;

// The client's operations. init fills the record from the connect information (the client then sets its callbacks
// and sinks as plain fields), start runs the session thread, stop may come at any time from any thread (also before
// start, and more than once), join waits for the thread after its single quit event, fini releases everything.
RovendErrorCode rovend_session_init(rovend_session_t *session, const rovend_connect_info_t *connect_info,
                                    rovend_log_t *log);
void rovend_session_fini(rovend_session_t *session);
RovendErrorCode rovend_session_start(rovend_session_t *session);
RovendErrorCode rovend_session_stop(rovend_session_t *session);
RovendErrorCode rovend_session_join(rovend_session_t *session);
RovendErrorCode rovend_session_set_login_pin(rovend_session_t *session, const uint8_t *pin, size_t pin_size);
RovendErrorCode rovend_session_set_controller_state(rovend_session_t *session, const rovend_controller_state_t *state);
RovendErrorCode rovend_session_request_idr(rovend_session_t *session);
RovendErrorCode rovend_session_goto_bed(rovend_session_t *session);
#if defined(ROVEND_WITH_HOME_BUTTON)
RovendErrorCode rovend_session_go_home(rovend_session_t *session);
#endif
#if defined(ROVEND_WITH_MICROPHONE)
RovendErrorCode rovend_session_connect_microphone(rovend_session_t *session);
RovendErrorCode rovend_session_toggle_microphone(rovend_session_t *session, bool muted);
#endif
RovendErrorCode rovend_session_keyboard_set_text(rovend_session_t *session, const char *text);
RovendErrorCode rovend_session_keyboard_accept(rovend_session_t *session);
RovendErrorCode rovend_session_keyboard_reject(rovend_session_t *session);

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Test seam of internet play without a holepunch session: before start, hands the session a RUDP channel (taken:
// freed by fini), the registration material (copied; null: no registration, the connect info's keys are used) and
// the address and ctrl port its session request and ctrl request name.
// 0, or 4 when the copy cannot be made (the channel is then freed).
RovendErrorCode rovend_session_use_rudp_for_test(rovend_session_t *session, struct rovend_rudp_t *rudp,
                                                 const rovend_holepunch_regist_info_t *material, const char *addr,
                                                 uint16_t ctrl_port);
#endif

void rovend_session_set_stream_connection_switch_received(rovend_session_t *session);
void rovend_session_send_event(rovend_session_t *session, rovend_event_t *event);

// RP-Version texts and application reasons of the session request.
const char *rovend_rp_version_string(RovendTarget target);
RovendTarget rovend_rp_version_parse(const char *text, bool is_ps5);
const char *rovend_rp_application_reason_string(uint32_t reason);

// The session request on the LAN (session thread, state_mutex held; released around socket waits). 0 with the
// nonce set; 20 with the console's version in *server_target where one was derived; else an error. Every failure
// sets the session's quit reason.
RovendErrorCode session_thread_request_session(rovend_session_t *session, RovendTarget *server_target);

// The address the session request connected to, with `port` (network tests and the stream connect there); false when
// there is none or it does not fit `addr`.
bool session_selected_address(const rovend_session_t *session, uint16_t port, struct sockaddr_storage *addr,
                              size_t *addr_len);
