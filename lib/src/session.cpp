/*
 * Runs one Remote Play session on a thread of its own, from the session request through the ctrl
 * connection and the network test to the stream, and ends by sending a quit event. Callers
 * initialise the session, start it, and later stop, join and finish it in that order; in between,
 * other threads steer it through flags guarded by the state mutex and announced on the condition
 * variable. The thread body is a chain of steps that hold that mutex and release it around
 * blocking or re-entrant calls. A step's result decides whether the next one runs, and the quit
 * reason is collected in the session along the way. With internet play built in, extra steps
 * register over the RUDP channel, punch the data port and announce the switch to the stream.
 */
#include "rovend/session.h"

#include "rovend/netconfig.h"
#include "rovend/random.h"
#include "rovend/senkusha.h"
#if defined(ROVEND_WITH_INTERNET_PLAY)
#include "rovend/holepunch.h"
#include "rovend/rudp.h"
#endif

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Upper bound of the pause before the ctrl starts; a stop request cuts it short.
#define SESSION_CTRL_START_PAUSE_MS 10
// Used for both directions when the network test gives no usable result.
#define SESSION_MTU_FALLBACK 1454
// In microseconds, so 1000 is a round trip of 1 ms.
#define SESSION_RTT_FALLBACK_US 1000

static void *session_thread_func(void *user);

// Builds the socket address for one of the console's ports from the address already selected.
// Returns false, with both outputs untouched, when no address is selected or it would not fit.
bool session_selected_address(const rovend_session_t *session, uint16_t port, struct sockaddr_storage *addr,
                              size_t *addr_len) {
  const struct addrinfo *ai = session->addrinfo_selected;
  // The length is checked before the copy, since ai_addrlen is the number of bytes written into
  // the caller's storage.
  if (!ai || ai->ai_addrlen > sizeof(*addr)) return false;
  memcpy(addr, ai->ai_addr, ai->ai_addrlen);
  // The family is read from the copy, so this must follow the memcpy. The port goes in network
  // byte order: 0x1234 is stored as the bytes 12 34. Another family keeps the port it came with.
  if (addr->ss_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(addr)->sin_port = htons(port);
  else if (addr->ss_family == AF_INET6)
    reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_port = htons(port);
  *addr_len = ai->ai_addrlen;
  return true;
}

// Writes through a volatile pointer, because the compiler may drop a plain memset on memory that
// is freed or abandoned right after. A size of 0 writes nothing.
static void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  while (n--) *b++ = 0;
}

// Acquires the parts one by one and, on failure, jumps to the label that releases just those
// already acquired. The caller gets either a complete session or an error code.
RovendErrorCode rovend_session_init(rovend_session_t *session, const rovend_connect_info_t *connect_info,
                                    rovend_log_t *log) {
  // Every pointer starts as null, and the error labels and the finish rely on that to tell what
  // was ever set. Calling this on a live session would lose its resources.
  memset(session, 0, sizeof(*session));
  session->log = log;
  session->ps5 = connect_info->ps5;
  // A first guess by console family; the session request may replace it with the version the
  // server names.
  session->target = connect_info->ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
  session->auto_regist = connect_info->auto_regist;
  // Stays true unless the network test fails.
  session->dontfrag = true;
  session->quit_reason = ROVEND_QUIT_REASON_NONE;

  if (connect_info->holepunch_session) {
#if !defined(ROVEND_WITH_INTERNET_PLAY)
    // internet play needs the account service's holepunch session and RUDP channel, which this build has not got
    ROVEND_LOGE(log, "Internet play is not available in this build");
    return ROVEND_ERR_UNINITIALIZED;
#else
    // From here the session owns the holepunch session and finishes it, both on a failed init and
    // at the end.
    session->holepunch_session = connect_info->holepunch_session;
    memcpy(session->psn_account_id, connect_info->psn_account_id, sizeof(session->psn_account_id));
#endif
  }

  // From here on, an error goes to the label named after the last part that succeeded. If the ctrl
  // fails to initialise, for example, the jump to error_stop_pipe releases the pipe, the mutex and
  // the condition variable, but not the ctrl or the stream connection.
  RovendErrorCode err = rovend_cond_init(&session->state_cond);
  if (err != ROVEND_ERR_SUCCESS) goto error_holepunch;
  err = rovend_mutex_init(&session->state_mutex, true);
  if (err != ROVEND_ERR_SUCCESS) goto error_state_cond;
  err = rovend_stop_pipe_init(&session->stop_pipe);
  if (err != ROVEND_ERR_SUCCESS) goto error_state_mutex;

  rovend_mutex_lock(&session->state_mutex);
  session->should_stop = false;
  session->ctrl_failed = false;
  session->ctrl_session_id_received = false;
  session->ctrl_login_pin_requested = false;
  session->login_pin_entered = false;
  session->psn_regist_done = false;
  session->stream_connection_switch_received = false;
  session->login_pin = nullptr;
  session->login_pin_size = 0;
  rovend_mutex_unlock(&session->state_mutex);

  err = rovend_ctrl_init(&session->ctrl, session);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Ctrl init failed");
    goto error_stop_pipe;
  }
  err = rovend_stream_connection_init(&session->stream_connection, session, connect_info->packet_loss_max);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "StreamConnection init failed");
    goto error_ctrl;
  }

  // With internet play the address comes from the holepunch session later on, so nothing is
  // resolved here.
  if (!session->holepunch_session) {
    const char *host = connect_info->host ? connect_info->host : "";
    struct addrinfo hints = {};
    // IPv6 literals contain a colon, while IPv4 literals and host names do not. A host name is
    // therefore looked up for IPv4 only.
    hints.ai_family = strchr(host, ':') ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, nullptr, &hints, &session->addrinfos) != 0 || !session->addrinfos) {
      ROVEND_LOGE(log, "Session failed to parse the console's address");
      // After a failed getaddrinfo the pointer's content cannot be relied on, so it is reset, and
      // the jump below passes over freeaddrinfo.
      session->addrinfos = nullptr;
      err = ROVEND_ERR_PARSE_ADDR;
      goto error_stream_connection;
    }
  }
  // These are the keys of an earlier registration; a registration over the account service
  // overwrites both before the session request uses them.
  memcpy(session->regist_key, connect_info->regist_key, sizeof(session->regist_key));
  memcpy(session->morning, connect_info->morning, sizeof(session->morning));

  rovend_controller_state_set_idle(&session->controller_state);

  {
    // The device id is this fixed 10-byte prefix followed by 16 random bytes, 26 in total, so it
    // differs from one session to the next.
    static const uint8_t did_prefix[10] = {0x00, 0x18, 0x00, 0x00, 0x00, 0x07, 0x00, 0x40, 0x00, 0x80};
    memcpy(session->did, did_prefix, sizeof(did_prefix));
    err = rovend_random_bytes_crypt(session->did + sizeof(did_prefix), 16);
    if (err != ROVEND_ERR_SUCCESS) goto error_addrinfos;
  }

  // With the video bit set, the caller's profile is ignored in favour of a small fixed one.
  if (connect_info->audio_video_disabled & ROVEND_AUDIO_VIDEO_DISABLED_VIDEO)
    session->video_profile = {640, 360, 0, 2000, ROVEND_CODEC_H264};
  else
    session->video_profile = connect_info->video_profile;
  session->video_profile_auto_downgrade = connect_info->video_profile_auto_downgrade;
  session->audio_video_disabled = connect_info->audio_video_disabled;
  session->enable_keyboard = connect_info->enable_keyboard;
  session->enable_dualsense = connect_info->enable_dualsense;
  session->enable_idr_on_fec_failure = connect_info->enable_idr_on_fec_failure;
  return ROVEND_ERR_SUCCESS;

// The labels run in reverse order of acquisition and fall through into each other, so a new part
// needs its label at the matching place.
error_addrinfos:
  if (session->addrinfos) freeaddrinfo(session->addrinfos);
  session->addrinfos = nullptr;
error_stream_connection:
  rovend_stream_connection_fini(&session->stream_connection);
error_ctrl:
  rovend_ctrl_fini(&session->ctrl);
error_stop_pipe:
  rovend_stop_pipe_fini(&session->stop_pipe);
error_state_mutex:
  rovend_mutex_fini(&session->state_mutex);
error_state_cond:
  rovend_cond_fini(&session->state_cond);
error_holepunch:
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // a failing init still finishes the holepunch session it was given
  if (session->holepunch_session)
    rovend_holepunch_session_fini(static_cast<rovend_holepunch_session>(session->holepunch_session));
  session->holepunch_session = nullptr;
#endif
  return err;
}

// Releases what the session owns. The session thread must have been joined first, because the
// mutex and the condition variable it waits on are destroyed here. Null is accepted.
void rovend_session_fini(rovend_session_t *session) {
  if (!session) return;
  rovend_mutex_lock(&session->state_mutex);
  if (session->login_pin) {
    // A PIN that was entered but never handed to the ctrl is still here; it is overwritten before
    // the heap gets the memory back.
    wipe(session->login_pin, session->login_pin_size);
    free(session->login_pin);
    session->login_pin = nullptr;
  }
  // The quit event carried this very pointer, so a receiver that wants the text for longer needs
  // its own copy.
  free(session->quit_reason_str);
  session->quit_reason_str = nullptr;
  rovend_mutex_unlock(&session->state_mutex);
  rovend_stream_connection_fini(&session->stream_connection);
  rovend_ctrl_fini(&session->ctrl);
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // the RUDP channel before the holepunch session: each closes only the sockets it holds
  rovend_rudp_fini(session->rudp);
  session->rudp = nullptr;
  if (session->holepunch_session)
    rovend_holepunch_session_fini(static_cast<rovend_holepunch_session>(session->holepunch_session));
  session->holepunch_session = nullptr;
  if (session->psn_regist_info) {
    // The registration material is secret like the PIN, so it is overwritten before it is freed.
    wipe(session->psn_regist_info, sizeof(*session->psn_regist_info));
    free(session->psn_regist_info);
    session->psn_regist_info = nullptr;
  }
#endif
  rovend_stop_pipe_fini(&session->stop_pipe);
  rovend_cond_fini(&session->state_cond);
  rovend_mutex_fini(&session->state_mutex);
  if (session->addrinfos) freeaddrinfo(session->addrinfos);
  session->addrinfos = nullptr;
  // Cleared along with the list, since it points at one of the entries just freed.
  session->addrinfo_selected = nullptr;
  wipe(session->handshake_key, sizeof(session->handshake_key));
}

// The new thread works directly on the caller's session, which must stay in place until the join.
// Any cause of a failed creation is reported as ROVEND_ERR_THREAD.
RovendErrorCode rovend_session_start(rovend_session_t *session) {
  if (rovend_thread_create(&session->session_thread, session_thread_func, session) != ROVEND_ERR_SUCCESS)
    return ROVEND_ERR_THREAD;
  rovend_thread_set_name(&session->session_thread, "Rovend Session");
  return ROVEND_ERR_SUCCESS;
}

// Only asks the session to end and returns without waiting; rovend_session_join waits for the
// thread.
RovendErrorCode rovend_session_stop(rovend_session_t *session) {
  RovendErrorCode err = rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  // Set under the mutex, so a waiting thread cannot test its predicate, miss the change and then
  // go to sleep after the signal.
  session->should_stop = true;
  rovend_stop_pipe_stop(&session->stop_pipe);
  // Each predicate used by the session thread's waits tests should_stop, so this ends whichever
  // wait is in progress.
  rovend_cond_signal(&session->state_cond);
  rovend_stream_connection_stop(&session->stream_connection);
  rovend_mutex_unlock(&session->state_mutex);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_session_join(rovend_session_t *session) {
  return rovend_thread_join(&session->session_thread, nullptr);
}

// Stores a private copy of the PIN and wakes the session thread, which passes it to the ctrl. The
// caller keeps its own buffer.
RovendErrorCode rovend_session_set_login_pin(rovend_session_t *session, const uint8_t *pin, size_t pin_size) {
  // malloc(0) may return null, which would look like running out of memory, so an empty PIN still
  // gets one byte.
  uint8_t *copy = static_cast<uint8_t *>(malloc(pin_size ? pin_size : 1));
  if (!copy) return ROVEND_ERR_MEMORY;
  if (pin_size) memcpy(copy, pin, pin_size);
  rovend_mutex_lock(&session->state_mutex);
  // A PIN entered again before the first was picked up replaces it, and the older one is wiped.
  if (session->login_pin) {
    wipe(session->login_pin, session->login_pin_size);
    free(session->login_pin);
  }
  session->login_pin = copy;
  session->login_pin_size = pin_size;
  session->login_pin_entered = true;
  rovend_cond_signal(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
  return ROVEND_ERR_SUCCESS;
}

// The state is kept in the session whether or not the stream is running, and passed on only while
// the feedback sender is active. The test and the call share one lock, and that lock is the stream
// connection's, not the state mutex.
RovendErrorCode rovend_session_set_controller_state(rovend_session_t *session, const rovend_controller_state_t *state) {
  rovend_stream_connection_t *sc = &session->stream_connection;
  RovendErrorCode err = rovend_mutex_lock(&sc->feedback_sender_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  session->controller_state = *state;
  if (sc->feedback_sender_active) rovend_feedback_sender_set_controller_state(&sc->feedback_sender, state);
  rovend_mutex_unlock(&sc->feedback_sender_mutex);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_session_request_idr(rovend_session_t *session) {
  return stream_connection_send_idr_request(&session->stream_connection);
}

// This call and the ones below hand the work to the ctrl and return its result; none of them takes
// the state mutex here.
RovendErrorCode rovend_session_goto_bed(rovend_session_t *session) { return rovend_ctrl_goto_bed(&session->ctrl); }

#if defined(ROVEND_WITH_HOME_BUTTON)
RovendErrorCode rovend_session_go_home(rovend_session_t *session) { return ctrl_message_go_home(&session->ctrl); }
#endif

#if defined(ROVEND_WITH_MICROPHONE)
RovendErrorCode rovend_session_connect_microphone(rovend_session_t *session) {
  return ctrl_message_connect_microphone(&session->ctrl);
}

RovendErrorCode rovend_session_toggle_microphone(rovend_session_t *session, bool muted) {
  return ctrl_message_toggle_microphone(&session->ctrl, muted);
}
#endif

RovendErrorCode rovend_session_keyboard_set_text(rovend_session_t *session, const char *text) {
  return rovend_ctrl_keyboard_set_text(&session->ctrl, text);
}

RovendErrorCode rovend_session_keyboard_accept(rovend_session_t *session) {
  return rovend_ctrl_keyboard_accept(&session->ctrl);
}

RovendErrorCode rovend_session_keyboard_reject(rovend_session_t *session) {
  return rovend_ctrl_keyboard_reject(&session->ctrl);
}

//
// session thread
//

static bool session_check_state_pred(void *user) {
  rovend_session_t *s = static_cast<rovend_session_t *>(user);
  return s->should_stop || s->ctrl_failed;
}

// Waits for the ctrl's first answer: a session id, a demand for the login PIN, or a failure. The
// caller has to test the flags to learn which one it was.
static bool session_check_state_pred_ctrl_start(void *user) {
  rovend_session_t *s = static_cast<rovend_session_t *>(user);
  return s->should_stop || s->ctrl_failed || s->ctrl_session_id_received || s->ctrl_login_pin_requested;
}

// A refused PIN does not show up here; the ctrl then raises its PIN request again, which the loop
// in session_thread_login_pin picks up.
static bool session_check_state_pred_pin(void *user) {
  rovend_session_t *s = static_cast<rovend_session_t *>(user);
  return s->should_stop || s->ctrl_failed || s->login_pin_entered;
}

static void session_send_login_pin_request(rovend_session_t *session, bool incorrect) {
  rovend_event_t event;
  // Zeroed first, so fields that do not belong to this event type carry no stack contents.
  memset(&event, 0, sizeof(event));
  event.type = ROVEND_EVENT_LOGIN_PIN_REQUEST;
  event.login_pin_request.pin_incorrect = incorrect;
  rovend_session_send_event(session, &event);
}

// Session request with the RP-Version negotiation (state mutex held); true when a session was granted.
static bool session_thread_request(rovend_session_t *session) {
  // Stays 0 when the server names no version, which leaves nothing to retry with.
  RovendTarget server_target = 0;
  RovendErrorCode err = session_thread_request_session(session, &server_target);
  if (err == ROVEND_ERR_SUCCESS) return true;
  // Only a version mismatch is worth another attempt; other errors would come back the same way.
  if (err != ROVEND_ERR_VERSION_MISMATCH) return false;
  if (server_target == 0 || server_target == ROVEND_TARGET_PS5_UNKNOWN) return false;

  ROVEND_LOGI(session->log, "Attempting to re-request session with Server's RP-Version");
  // At most three requests are made. If the first guess is refused and the server names A, A is
  // tried; if that is refused in favour of B, B is tried once and its result is final.
  session->target = server_target;
  err = session_thread_request_session(session, &server_target);
  if (err == ROVEND_ERR_SUCCESS) return true;
  if (err != ROVEND_ERR_VERSION_MISMATCH || server_target == 0 || server_target == ROVEND_TARGET_PS5_UNKNOWN)
    return false;

  ROVEND_LOGI(session->log, "Attempting to re-request session even harder with Server's RP-Version!!!");
  session->target = server_target;
  // Null, because a version named in this last answer would no longer be used.
  return session_thread_request_session(session, nullptr) == ROVEND_ERR_SUCCESS;
}

// How a step of the session thread ends: on to the next step, on to the quit, or on to the ctrl's failure. Each step
// runs with the state mutex held.
enum class SessionStep { next, quit, ctrl_failed };

// Ends a step with a known reason. Steps that return SessionStep::quit directly leave the reason
// as it stands, either set by a call they made or still NONE.
static SessionStep session_quit_with(rovend_session_t *session, RovendQuitReason reason) {
  session->quit_reason = reason;
  return SessionStep::quit;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Installs a ready channel, so the step that takes the punched socket is passed over; without
// material the registration is passed over too. Call it before the session starts, as it takes no
// lock. The channel belongs to the session from this call on, and is finished here even when the
// copy fails.
RovendErrorCode rovend_session_use_rudp_for_test(rovend_session_t *session, rovend_rudp_t *rudp,
                                                 const rovend_holepunch_regist_info_t *material, const char *addr,
                                                 uint16_t ctrl_port) {
  if (material) {
    auto *copy = static_cast<rovend_holepunch_regist_info_t *>(malloc(sizeof(rovend_holepunch_regist_info_t)));
    if (!copy) {
      rovend_rudp_fini(rudp);
      return ROVEND_ERR_MEMORY;
    }
    *copy = *material;
    session->psn_regist_info = copy;
  }
  session->rudp = rudp;
  // snprintf cuts an address that is too long and still terminates it.
  snprintf(session->psn_selected_addr, sizeof(session->psn_selected_addr), "%s", addr);
  session->psn_ctrl_port = ctrl_port;
  return ROVEND_ERR_SUCCESS;
}

// psn_regist_done is set on success only; a failed registration ends the wait through should_stop.
static bool session_check_state_pred_regist(void *user) {
  rovend_session_t *s = static_cast<rovend_session_t *>(user);
  return s->should_stop || s->ctrl_failed || s->psn_regist_done;
}

// The outcome of the registration over the account service (registration thread).
static void session_regist_cb(rovend_regist_event_t *event, void *user) {
  rovend_session_t *session = static_cast<rovend_session_t *>(user);
  // Failure and cancellation both stop the whole session, since there are no keys to go on with.
  if (event->type != ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) {
    if (event->type == ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED)
      ROVEND_LOGI(session->log, "PSN regist was canceled, exiting...");
    else
      ROVEND_LOGE(session->log, "PSN regist failed, exiting...");
    rovend_mutex_lock(&session->state_mutex);
    session->should_stop = true;
    // Written under the same lock as should_stop, so the session thread can tell this stop from
    // one the user asked for.
    session->quit_reason = ROVEND_QUIT_REASON_PSN_REGIST_FAILED;
    rovend_cond_signal(&session->state_cond);
    rovend_mutex_unlock(&session->state_mutex);
    return;
  }
  const rovend_registered_host_t *host = event->registered_host;
  // The nickname field may be filled to its last byte without a terminator; the extra zeroed byte
  // supplies one for the log.
  char nickname[sizeof(host->server_nickname) + 1] = {};
  memcpy(nickname, host->server_nickname, sizeof(host->server_nickname));
  ROVEND_LOGI(session->log, "%s successfully registered for Remote Play", nickname);
  // Here the registration itself is what the caller wants, so the complete host record goes out as
  // an event. The local copy holds the keys and is wiped afterwards.
  if (session->auto_regist) {
    rovend_event_t regist_event;
    memset(&regist_event, 0, sizeof(regist_event));
    regist_event.type = ROVEND_EVENT_REGIST;
    regist_event.registered_host = *host;
    rovend_session_send_event(session, &regist_event);
    wipe(&regist_event, sizeof(regist_event));
  }
  // The lock is held only for the copy, so the event below goes out without it.
  rovend_mutex_lock(&session->state_mutex);
  memcpy(session->morning, host->rp_key, sizeof(session->morning));
  memcpy(session->regist_key, host->rp_regist_key, sizeof(session->regist_key));
  rovend_mutex_unlock(&session->state_mutex);
  // With auto registration the nickname has already gone out as part of the host record.
  if (!session->ps5 && !session->auto_regist) {
    rovend_event_t nick_event;
    memset(&nick_event, 0, sizeof(nick_event));
    nick_event.type = ROVEND_EVENT_NICKNAME_RECEIVED;
    memcpy(nick_event.server_nickname.server_nickname, host->server_nickname,
           sizeof(nick_event.server_nickname.server_nickname));
    rovend_session_send_event(session, &nick_event);
  }
  rovend_mutex_lock(&session->state_mutex);
  // Set last: when the session thread wakes, the keys are stored and the events have been sent.
  session->psn_regist_done = true;
  rovend_cond_signal(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
}

// The RUDP channel taken over the punched ctrl socket, with what the set-up selected.
static SessionStep session_thread_take_ctrl_socket(rovend_session_t *session) {
  // Runs once per session, before the registration, and fills the address and ctrl port that
  // replace the resolved host.
  auto hp = static_cast<rovend_holepunch_session>(session->holepunch_session);
  rovend_socket_t *sock = rovend_get_holepunch_sock(hp, ROVEND_HOLEPUNCH_PORT_TYPE_CTRL);
  // takes the socket; a set-up that punched none leaves nothing to take
  session->rudp = sock && *sock != ROVEND_INVALID_SOCKET ? rovend_rudp_init(sock, session->log) : nullptr;
  session->psn_regist_info =
      static_cast<rovend_holepunch_regist_info_t *>(calloc(1, sizeof(rovend_holepunch_regist_info_t)));
  // Either part may be missing. The one that was created stays in the session and is released when
  // the session is finished.
  if (!session->rudp || !session->psn_regist_info) {
    ROVEND_LOGE(session->log, "Initializing rudp failed");
    // without the channel there is no address to go on with
    if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
    return SessionStep::quit;
  }
  rovend_get_ps_selected_addr(hp, session->psn_selected_addr);
  // Guarantees a terminator whatever length was written.
  session->psn_selected_addr[sizeof(session->psn_selected_addr) - 1] = '\0';
  session->psn_ctrl_port = rovend_get_ps_ctrl_port(hp);
  rovend_get_regist_info(session->psn_regist_info, hp);
  return SessionStep::next;
}

// Registration over the account service, waited for; its failure ends the session with reason 13.
static SessionStep session_thread_psn_regist(rovend_session_t *session, const rovend_net_config_t *net) {
  // Both this and the registration live on the stack, so the registration has to be stopped and
  // finished before the function returns.
  rovend_regist_info_t info;
  memset(&info, 0, sizeof(info));
  info.target = session->ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
  memcpy(info.psn_account_id, session->psn_account_id, sizeof(info.psn_account_id));
  // The material and the channel are lent to the registration; the session goes on owning them.
  info.holepunch_info = session->psn_regist_info;
  info.rudp = session->rudp;
  rovend_regist_t regist;
  if (rovend_regist_start(&regist, session->log, &info, session_regist_cb, session) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "PSN regist failed, exiting...");
    return session_quit_with(session, ROVEND_QUIT_REASON_PSN_REGIST_FAILED);
  }
  // Waiting releases the state mutex, which the callback needs to report. The wait's own result is
  // not used; the flags decide below.
  rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, net->session_ctrl_start_timeout_ms,
                             session_check_state_pred_regist, session);
  // the callback takes the state mutex: let it go while the registration ends
  rovend_mutex_unlock(&session->state_mutex);
  rovend_regist_stop(&regist);
  rovend_regist_fini(&regist);
  rovend_mutex_lock(&session->state_mutex);
  // Read after the lock is taken back, so an outcome reported while the registration was being
  // stopped counts too. The callback's reason is kept, and any other stop is a plain STOPPED.
  if (session->should_stop) {
    if (session->quit_reason != ROVEND_QUIT_REASON_PSN_REGIST_FAILED) session->quit_reason = ROVEND_QUIT_REASON_STOPPED;
    return SessionStep::quit;
  }
  return SessionStep::next;
}

// Internet play's first steps: the RUDP channel and the registration over it.
static SessionStep session_thread_internet_open(rovend_session_t *session, const rovend_net_config_t *net) {
  // A channel that is already installed is used as it is.
  if (session->holepunch_session && !session->rudp) {
    SessionStep step = session_thread_take_ctrl_socket(session);
    if (step != SessionStep::next) return step;
  }
  if (!session->rudp || !session->psn_regist_info) return SessionStep::next;  // (the test seam: keys known)
  return session_thread_psn_regist(session, net);
}
#endif

// The stop and the auto registration checked, then the session request.
static SessionStep session_thread_open(rovend_session_t *session, const rovend_net_config_t *net) {
  // A stop may arrive between the start call and the moment this thread first gets the mutex.
  if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
#if defined(ROVEND_WITH_INTERNET_PLAY)
  SessionStep internet = session_thread_internet_open(session, net);
  if (internet != SessionStep::next) return internet;
#else
  (void)net;
#endif
  // Auto registration ends here on purpose, without a session request, and is reported as STOPPED
  // rather than as an error.
  if (session->auto_regist) {
    ROVEND_LOGI(session->log, "Console auto registered successfully");
    return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  }
  ROVEND_LOGI(session->log, "Starting session request for %s", session->ps5 ? "PS5" : "PS4");
  // The quit reason is left as the request set it.
  if (!session_thread_request(session)) return SessionStep::quit;
  ROVEND_LOGI(session->log, "Session request successful");
  return SessionStep::next;
}

// The request's keys, a pause, then the ctrl started and waited for (`ctrl_started` set once it runs).
static SessionStep session_thread_start_ctrl(rovend_session_t *session, const rovend_net_config_t *net,
                                             bool *ctrl_started) {
  // Has to follow the open step: the version negotiation may have changed the target, and a
  // registration may have replaced the morning key.
  rovend_rpcrypt_init_auth(&session->rpcrypt, session->target, session->nonce, session->morning);
  rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, SESSION_CTRL_START_PAUSE_MS,
                             session_check_state_pred, session);
  ROVEND_LOGI(session->log, "Starting ctrl");
  // A failed start leaves ctrl_started false, so the quit does not try to join a ctrl thread that
  // never ran.
  if (rovend_ctrl_start(&session->ctrl) != ROVEND_ERR_SUCCESS) return SessionStep::quit;
  *ctrl_started = true;
  // Running out of time is not an error here: no flag is set, the chain goes on, and the missing
  // session id is dealt with by session_thread_ensure_session_id.
  rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, net->session_ctrl_start_timeout_ms,
                             session_check_state_pred_ctrl_start, session);
  // Tested before the ctrl's failure, so a stop by the user is reported as such even if the ctrl
  // failed as well.
  if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  if (session->ctrl_failed) {
    ROVEND_LOGE(session->log, "Ctrl has failed while waiting for ctrl startup");
    return SessionStep::ctrl_failed;
  }
  return SessionStep::next;
}

// The entered login PIN handed to the ctrl. The ctrl thread takes the state mutex while it holds its own; handing the
// PIN over (which takes the ctrl's mutex) therefore happens with the state mutex released, so that the two threads
// cannot wait for each other.
static void session_hand_over_login_pin(rovend_session_t *session) {
  // The PIN is detached from the session while the lock is still held. A new PIN entered during
  // the handover then gets its own slot and cannot free the buffer in use here.
  uint8_t *pin = session->login_pin;
  const size_t pin_size = session->login_pin_size;
  session->login_pin = nullptr;
  session->login_pin_size = 0;
  session->login_pin_entered = false;
  rovend_mutex_unlock(&session->state_mutex);
  rovend_ctrl_set_login_pin(&session->ctrl, pin, pin_size);
  wipe(pin, pin_size);
  free(pin);
  rovend_mutex_lock(&session->state_mutex);
}

// While the ctrl asks for the login PIN: the request to the user, the wait for the PIN, the PIN to the ctrl.
static SessionStep session_thread_login_pin(rovend_session_t *session, const rovend_net_config_t *net) {
  bool pin_requested_before = false;
  while (session->ctrl_login_pin_requested) {
    // Cleared before the user is asked, so that finding it set again later means a new request.
    // First round: the event says pin_incorrect false; if the ctrl asks again after getting the
    // PIN, the loop repeats and the event says true.
    session->ctrl_login_pin_requested = false;
    if (!pin_requested_before)
      ROVEND_LOGI(session->log, "Ctrl requested Login PIN");
    else
      ROVEND_LOGI(session->log, "Login PIN was incorrect, requested again by Ctrl");
    session_send_login_pin_request(session, pin_requested_before);
    pin_requested_before = true;
    // No time limit, as a person has to type the PIN; a stop or a ctrl failure still ends the
    // wait.
    rovend_cond_wait_pred(&session->state_cond, &session->state_mutex, session_check_state_pred_pin, session);
    if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
    if (session->ctrl_failed) {
      ROVEND_LOGE(session->log, "Ctrl has failed while waiting for PIN entry");
      return SessionStep::ctrl_failed;
    }
    ROVEND_LOGI(session->log, "Session received entered Login PIN, forwarding to Ctrl");
    session_hand_over_login_pin(session);
    // Gives the ctrl time to accept or refuse the PIN. A session id ends the loop, and a repeated
    // request starts another round.
    rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, net->session_ctrl_start_timeout_ms,
                               session_check_state_pred_ctrl_start, session);
    if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  }
  return SessionStep::next;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Unlike the ctrl start predicate, this one ignores the session id, which is normally there
// already and would end the wait at once.
static bool session_check_state_pred_stream_connection_switch(void *user) {
  rovend_session_t *s = static_cast<rovend_session_t *>(user);
  return s->should_stop || s->ctrl_failed || s->stream_connection_switch_received;
}

// Called and left with the state mutex held, but the event goes out without it, so callers must
// expect session flags to have changed on return.
static void session_send_holepunch_event(rovend_session_t *session, bool finished) {
  rovend_event_t event;
  memset(&event, 0, sizeof(event));
  event.type = ROVEND_EVENT_HOLEPUNCH;
  event.data_holepunch.finished = finished;
  rovend_mutex_unlock(&session->state_mutex);
  rovend_session_send_event(session, &event);
  rovend_mutex_lock(&session->state_mutex);
}

// The data port's offer and hole punch. The punched socket stays with the holepunch session until the stream
// connection takes it.
static SessionStep session_thread_punch_data(rovend_session_t *session, const rovend_net_config_t *net) {
  if (!session->holepunch_session) return SessionStep::next;
  auto hp = static_cast<rovend_holepunch_session>(session->holepunch_session);
  // Talking to the account service can take long; with the mutex released, a stop request can get
  // in meanwhile.
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = holepunch_session_create_offer(hp);
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "!! Failed to create offer msg for data connection");
    if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  }
  ROVEND_LOGI(session->log, "Punching hole for data connection");
  session_send_holepunch_event(session, false);
  rovend_mutex_unlock(&session->state_mutex);
  err = rovend_holepunch_session_punch_hole(hp, ROVEND_HOLEPUNCH_PORT_TYPE_DATA);
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "!! Failed to punch hole for data connection.");
    return SessionStep::quit;
  }
  ROVEND_LOGI(session->log, ">> Punched hole for data connection!");
  // A pointer into the holepunch session, not a copy of the socket. That is what lets
  // session_take_data_sock mark the socket as gone later.
  session->psn_data_sock = rovend_get_holepunch_sock(hp, ROVEND_HOLEPUNCH_PORT_TYPE_DATA);
  session_send_holepunch_event(session, true);
  // Returns at once if the session id has already arrived, which makes this a second chance for a
  // slow ctrl.
  rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, net->session_switch_timeout_ms,
                             session_check_state_pred_ctrl_start, session);
  if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  return SessionStep::next;
}

// The switch to the stream connection, sent over RUDP and acknowledged through ctrl.
static SessionStep session_thread_switch_to_stream(rovend_session_t *session, const rovend_net_config_t *net) {
  // Without a RUDP channel, as in local play, there is no switch to announce.
  if (!session->rudp) return SessionStep::next;
  if (rovend_rudp_send_switch_to_stream_connection_message(session->rudp) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Failed to send switch to stream connection message");
    return SessionStep::quit;
  }
  rovend_cond_timedwait_pred(&session->state_cond, &session->state_mutex, net->session_switch_timeout_ms,
                             session_check_state_pred_stream_connection_switch, session);
  if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  // Reached both when the time runs out and when the ctrl fails during the wait; neither brings
  // the acknowledgement.
  if (!session->stream_connection_switch_received) {
    ROVEND_LOGE(session->log, "Failed to receive switch to stream connection ack!");
    return SessionStep::quit;
  }
  ROVEND_LOGI(session->log, "Received Switch to Stream Connection Ack... Switching to Stream Connection now");
  return SessionStep::next;
}
#endif

// Internet play's punched data socket (still the holepunch session's), or none.
static rovend_socket_t session_data_sock(rovend_session_t *session) {
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // Only lends the socket. The network test uses it this way, because the stream needs the same
  // socket afterwards.
  if (session->psn_data_sock) return *session->psn_data_sock;
#endif
  (void)session;
  return ROVEND_INVALID_SOCKET;
}

// Hands the punched data socket over to the stream connection, which closes it.
static rovend_socket_t session_take_data_sock(rovend_session_t *session) {
  rovend_socket_t sock = session_data_sock(session);
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // The holepunch session's slot is emptied so that the descriptor has a single owner and is not
  // closed twice. A second call would get ROVEND_INVALID_SOCKET.
  if (session->psn_data_sock) *session->psn_data_sock = ROVEND_INVALID_SOCKET;
#endif
  return sock;
}

// A ctrl without a session id gets the fallback id and its features.
static SessionStep session_thread_ensure_session_id(rovend_session_t *session) {
  // The usual case: the ctrl delivered its id during one of the earlier waits.
  if (session->ctrl_session_id_received) return SessionStep::next;
  ROVEND_LOGE(session->log, "Ctrl did not receive session id");
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = ctrl_message_set_fallback_session_id(&session->ctrl);
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) return SessionStep::ctrl_failed;
  ctrl_enable_features(&session->ctrl);
  // The flag is read again after the lock was released, and a success code alone is not enough to
  // go on.
  return session->ctrl_session_id_received ? SessionStep::next : SessionStep::ctrl_failed;
}

// The network test for the MTUs and the round trip; a failed one leaves the fallback values.
static SessionStep session_thread_senkusha(rovend_session_t *session) {
  ROVEND_LOGI(session->log, "Starting Senkusha");
  rovend_senkusha_t senkusha;
  if (rovend_senkusha_init(&senkusha, session) != ROVEND_ERR_SUCCESS) return SessionStep::quit;
  // The results go straight into the session, where a failed test's values are overwritten below.
  RovendErrorCode err =
      rovend_senkusha_run(&senkusha, &session->mtu_in, &session->mtu_out, &session->rtt_us, session_data_sock(session));
  rovend_senkusha_fini(&senkusha);
  // The order matters: a stop, a ctrl failure and a cancellation each end the session, and only
  // what remains counts as a failed test that the fallback values can cover.
  if (session->should_stop) return session_quit_with(session, ROVEND_QUIT_REASON_STOPPED);
  if (session->ctrl_failed) {
    ROVEND_LOGE(session->log, "Ctrl has failed since session started, exiting");
    return SessionStep::quit;
  }
  if (err == ROVEND_ERR_CANCELED) return SessionStep::quit;
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGW(session->log, "Senkusha failed, but we still try to connect with fallback values");
    // The path's real MTU is unknown now, so oversized packets may be fragmented instead of being
    // dropped.
    session->dontfrag = false;
    session->mtu_in = SESSION_MTU_FALLBACK;
    session->mtu_out = SESSION_MTU_FALLBACK;
    session->rtt_us = SESSION_RTT_FALLBACK_US;
  } else {
    ROVEND_LOGI(session->log, "Senkusha completed successfully");
  }
  return SessionStep::next;
}

// The handshake key and ECDH, then the stream connection until it ends; its end becomes the quit reason.
static void session_thread_stream(rovend_session_t *session) {
  // Drawn anew for each session and wiped when the session is finished.
  if (rovend_random_bytes_crypt(session->handshake_key, sizeof(session->handshake_key)) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Session failed to generate handshake key");
    return;
  }
  if (rovend_ecdh_init(&session->ecdh) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Session failed to initialize ECDH");
    return;
  }
  // Taken only once the key and ECDH are ready; an earlier return leaves the socket with the
  // holepunch session, which still closes it.
  rovend_socket_t data_sock = session_take_data_sock(session);
  // Released for the whole life of the stream, otherwise rovend_session_stop would block on the
  // mutex and could not end it.
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = rovend_stream_connection_run(&session->stream_connection, data_sock);
  rovend_mutex_lock(&session->state_mutex);
  // A cancelled run is the normal result of a stop, so it counts as a success.
  if (err == ROVEND_ERR_SUCCESS || err == ROVEND_ERR_CANCELED) {
    ROVEND_LOGI(session->log, "StreamConnection completed successfully");
    session->quit_reason = ROVEND_QUIT_REASON_STOPPED;
  } else if (err == ROVEND_ERR_DISCONNECTED) {
    ROVEND_LOGE(session->log, "Remote disconnected from StreamConnection");
    // the stream connection's thread is gone: its reason text is read without its lock
    const char *reason = session->stream_connection.remote_disconnect_reason;
    // Only this exact text means the console is shutting down. Any other text, or none, is
    // reported as a plain disconnect.
    session->quit_reason = reason && strcmp(reason, "Server shutting down") == 0
                               ? ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN
                               : ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED;
    free(session->quit_reason_str);
    // Copied, so that the text stays with the session independently of the stream connection. If
    // strdup fails, the quit event simply has no text.
    session->quit_reason_str = reason ? strdup(reason) : nullptr;
    session->quit_connection_lost = session->stream_connection.connection_lost;
  } else {
    ROVEND_LOGE(session->log, "StreamConnection run failed");
    session->quit_reason = ROVEND_QUIT_REASON_STREAM_CONNECTION_UNKNOWN;
  }
  rovend_mutex_unlock(&session->state_mutex);
  rovend_ecdh_fini(&session->ecdh);
  // The caller expects the state mutex to be held again on return.
  rovend_mutex_lock(&session->state_mutex);
}

// The end (entered with the state mutex held, left without it): the ctrl stopped and joined, the quit event sent.
static void session_thread_quit(rovend_session_t *session, bool ctrl_started) {
  // Must come before the join: the ctrl thread takes the state mutex too, and holding it here
  // could leave both threads waiting forever.
  rovend_mutex_unlock(&session->state_mutex);
  if (ctrl_started) {
    rovend_ctrl_stop(&session->ctrl);
    rovend_ctrl_join(&session->ctrl);
    ROVEND_LOGI(session->log, "Ctrl stopped");
  }
  ROVEND_LOGI(session->log, "Session has quit");
  // Taken again so that the reason, its text and the connection flag are read together.
  rovend_mutex_lock(&session->state_mutex);
  rovend_event_t event;
  memset(&event, 0, sizeof(event));
  event.type = ROVEND_EVENT_QUIT;
  event.quit.reason = session->quit_reason;
  // Not a copy: the text belongs to the session and is valid until rovend_session_fini frees it.
  event.quit.reason_str = session->quit_reason_str;
  event.quit.connection_lost = session->quit_connection_lost;
  rovend_mutex_unlock(&session->state_mutex);
  rovend_session_send_event(session, &event);
}

static void *session_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_SESSION);
  rovend_session_t *session = static_cast<rovend_session_t *>(user);
  const rovend_net_config_t *net = rovend_net_config();
  bool ctrl_started = false;

  // Held from here until session_thread_quit releases it, apart from the gaps the steps and their
  // waits make themselves.
  rovend_mutex_lock(&session->state_mutex);
  SessionStep step = session_thread_open(session, net);
  // Each line runs only if all steps before it returned next, so the first other result skips
  // straight to the end.
  if (step == SessionStep::next) step = session_thread_start_ctrl(session, net, &ctrl_started);
  if (step == SessionStep::next) step = session_thread_login_pin(session, net);
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // Before the network test, because the test runs over the punched data socket.
  if (step == SessionStep::next) step = session_thread_punch_data(session, net);
#endif
  // From here on the later steps can count on a session id, either the console's or the fallback
  // one.
  if (step == SessionStep::next) step = session_thread_ensure_session_id(session);
  if (step == SessionStep::next) step = session_thread_senkusha(session);
#if defined(ROVEND_WITH_INTERNET_PLAY)
  // After the network test and directly before the stream, since the acknowledgement means the
  // console is moving over.
  if (step == SessionStep::next) step = session_thread_switch_to_stream(session, net);
#endif
  if (step == SessionStep::next) session_thread_stream(session);
  if (step == SessionStep::ctrl_failed) {
    ROVEND_LOGE(session->log, "Ctrl has failed, shutting down");
    // A more precise reason that was recorded earlier is kept.
    if (session->quit_reason == ROVEND_QUIT_REASON_NONE) session->quit_reason = ROVEND_QUIT_REASON_CTRL_UNKNOWN;
  }
  // Runs whatever the steps returned, so one quit event is sent for each run of the thread.
  session_thread_quit(session, ctrl_started);
  return nullptr;
}
