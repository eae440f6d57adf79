/*
 * Turns calls from the wrapper into calls on the rovend library, and the library's callbacks back
 * into calls through plain function pointers. Each start operation allocates one zero-filled
 * record holding the library object, its log and the wrapper's pointers, and passes that record's
 * address to the library as the callback user. The ps_shim_on_ functions cast that address back to
 * find whom to call, so the record must stay at its address until the library object is finished.
 * For that reason, callback fields are set before the library starts, and the record is freed
 * last. A failed start frees what it made and leaves *out null.
 */
#include "ps5/lib/shim.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "rovend/controller.h"
#include "rovend/discovery.h"

namespace {

constexpr uint32_t kLogMask = ROVEND_LOG_ERROR | ROVEND_LOG_WARNING | ROVEND_LOG_INFO;

// calloc runs no constructor, so T has to be a plain record for which all-zero bytes are a valid
// start. The result is null when memory runs out, and it is released with free(), not delete.
template <class T>
T* zeroed() {
  return static_cast<T*>(calloc(1, sizeof(T)));
}

// The log keeps the address of `pair`, not a copy, so both must live equally long; callers pass
// two members of the same heap record.
void init_log(rovend_log_t* log, ps_shim_log_pair* pair, ps_shim_log_fn fn, void* user) {
  pair->fn = fn;
  pair->user = user;
  rovend_log_init(log, kLogMask, ps_shim_on_log, pair);
}

}  // namespace

RovendErrorCode ps_shim_lib_init(void) { return rovend_lib_init(); }

const char* ps_shim_error_string(RovendErrorCode code) { return rovend_error_string(code); }

RovendErrorCode ps_shim_wakeup(const char* host, uint64_t credential) {
  return rovend_discovery_wakeup(nullptr, nullptr, host, credential, true);
}

// The options point back into `setup` itself (send_addr is &setup->send), so a filled setup must
// not be copied or moved before the service has read it.
RovendErrorCode ps_shim_discovery_setup_fill(ps_shim_discovery_setup* setup, const uint32_t* addresses, size_t count,
                                             void* cb_user) {
  memset(setup, 0, sizeof(*setup));
  auto* send = reinterpret_cast<sockaddr_in*>(&setup->send);
  send->sin_family = AF_INET;
  send->sin_port = htons(987);
  send->sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // With no addresses `extra` stays null from the memset. Skipping calloc matters here, because
  // calloc(0, ...) may return null and would then be taken for lack of memory.
  if (count > 0) {
    setup->extra = static_cast<sockaddr_storage*>(calloc(count, sizeof(sockaddr_storage)));
    if (!setup->extra) return ROVEND_ERR_MEMORY;
    for (size_t i = 0; i < count; i++) {
      auto* a = reinterpret_cast<sockaddr_in*>(&setup->extra[i]);
      a->sin_family = AF_INET;
      a->sin_port = 0;
      // Host order to network order: 0xC0A801FF is stored as the bytes C0 A8 01 FF, which is
      // 192.168.1.255.
      a->sin_addr.s_addr = htonl(addresses[i]);
    }
  }
  rovend_discovery_service_options_t& o = setup->options;
  o.hosts_max = 8;
  o.host_drop_pings = 3;
  o.ping_ms = 500;
  o.ping_initial_ms = 500;
  o.send_addr = &setup->send;
  // The size of the IPv4 address inside, not of the larger sockaddr_storage that holds it.
  o.send_addr_size = sizeof(sockaddr_in);
  o.broadcast_addrs = setup->extra;
  o.broadcast_num = count;
  o.send_host = nullptr;
  o.cb = ps_shim_on_hosts;
  // ps_shim_on_hosts casts this pointer to ps_shim_discovery, so a caller that lets the service
  // run must pass such a record.
  o.cb_user = cb_user;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode ps_shim_discovery_start(ps_shim_discovery** out, const uint32_t* addresses, size_t count,
                                        ps_shim_hosts_fn hosts_fn, void* hosts_user, ps_shim_log_fn log_fn,
                                        void* log_user) {
  *out = nullptr;
  auto* d = zeroed<ps_shim_discovery>();
  if (!d) return ROVEND_ERR_MEMORY;
  init_log(&d->log, &d->log_pair, log_fn, log_user);
  // Set before the service starts, since its thread may report hosts before this function returns
  // and *out is set.
  d->hosts_fn = hosts_fn;
  d->hosts_user = hosts_user;
  ps_shim_discovery_setup setup;
  RovendErrorCode err = ps_shim_discovery_setup_fill(&setup, addresses, count, d);
  if (err == ROVEND_ERR_SUCCESS) err = rovend_discovery_service_init(&d->service, &setup.options, &d->log);
  free(setup.extra);  // the service keeps its own copies
  if (err != ROVEND_ERR_SUCCESS) {
    free(d);
    return err;
  }
  *out = d;
  return ROVEND_ERR_SUCCESS;
}

void ps_shim_discovery_free(ps_shim_discovery* d) {
  if (!d) return;
  // The service still uses the log and the callback fields inside `d` until this returns, so the
  // free has to come after it.
  rovend_discovery_service_fini(&d->service);
  free(d);
}

RovendErrorCode ps_shim_regist_start(ps_shim_regist** out, const char* host, const uint8_t account_id[8],
                                     uint32_t pin, ps_shim_regist_fn result_fn, void* result_user,
                                     ps_shim_log_fn log_fn, void* log_user) {
  *out = nullptr;
  auto* r = zeroed<ps_shim_regist>();
  if (!r) return ROVEND_ERR_MEMORY;
  init_log(&r->log, &r->log_pair, log_fn, log_user);
  r->result_fn = result_fn;
  r->result_user = result_user;
  rovend_regist_info_t info{};
  info.target = ROVEND_TARGET_PS5_1;
  info.host = host;
  info.broadcast = false;
  info.broadcast_console_addr = nullptr;
  info.psn_online_id = nullptr;
  memcpy(info.psn_account_id, account_id, 8);
  info.pin = pin;
  info.console_pin = 0;
  const RovendErrorCode err = rovend_regist_start(&r->regist, &r->log, &info, ps_shim_on_regist, r);
  if (err != ROVEND_ERR_SUCCESS) {
    free(r);
    return err;
  }
  *out = r;
  return ROVEND_ERR_SUCCESS;
}

void ps_shim_regist_free(ps_shim_regist* r) {
  if (!r) return;
  // The stop comes first so that a registration still waiting gives up; otherwise the join inside
  // fini could wait for it to end by itself.
  rovend_regist_stop(&r->regist);
  rovend_regist_fini(&r->regist);
  free(r);
}

// Only the keys are copied; info->host stays the caller's pointer, so the text must outlive the
// use of `info`. Fields not set below are zero from the memset.
void ps_shim_connect_info_fill(rovend_connect_info_t* info, const char* host, const uint8_t regist_key[16],
                               const uint8_t morning[16], const ps_shim_video_profile* profile) {
  memset(info, 0, sizeof(*info));
  info->ps5 = true;
  info->host = host;
  memcpy(info->regist_key, regist_key, 16);
  memcpy(info->morning, morning, 16);
  info->video_profile.width = profile->width;
  info->video_profile.height = profile->height;
  info->video_profile.max_fps = profile->max_fps;
  info->video_profile.bitrate = profile->bitrate;
  info->video_profile.codec = profile->codec == 1 ? ROVEND_CODEC_H265 : ROVEND_CODEC_H264;
  info->video_profile_auto_downgrade = true;
  info->enable_keyboard = false;
  info->enable_dualsense = false;
  info->audio_video_disabled = 0;
  info->auto_regist = false;
  info->holepunch_session = nullptr;
  info->packet_loss_max = 0.05;
  info->enable_idr_on_fec_failure = true;
}

RovendErrorCode ps_shim_session_start(ps_shim_session** out, const char* host, const uint8_t regist_key[16],
                                      const uint8_t morning[16], const ps_shim_video_profile* profile,
                                      const ps_shim_session_fns* fns) {
  *out = nullptr;
  auto* s = zeroed<ps_shim_session>();
  if (!s) return ROVEND_ERR_MEMORY;
  // A copy by value, so the caller's struct may be a temporary; what its `user` points to must
  // still outlive the session.
  s->fns = *fns;
  init_log(&s->log, &s->log_pair, fns->log, fns->user);
  // Gives the fields that ps_shim_set_controller never writes, such as touches and motion, the
  // library's idle values, which need not be zero.
  rovend_controller_state_set_idle(&s->controller);
  rovend_connect_info_t info;
  ps_shim_connect_info_fill(&info, host, regist_key, morning, profile);
  RovendErrorCode err = rovend_session_init(&s->session, &info, &s->log);
  if (err != ROVEND_ERR_SUCCESS) {
    // Nothing was initialised, so only the memory is released; after a failed start further down,
    // the session needs its fini first.
    free(s);
    return err;
  }
  // These go in after init, which sets up the session object, and before start, after which the
  // library's threads may call them.
  s->session.event_cb = ps_shim_on_event;
  s->session.event_cb_user = s;
  s->session.video_sample_cb = ps_shim_on_video;
  s->session.video_sample_cb_user = s;
  s->session.audio_sink.user = s;
  s->session.audio_sink.header_cb = ps_shim_on_audio_header;
  s->session.audio_sink.frame_cb = ps_shim_on_audio_frame;
  err = rovend_session_start(&s->session);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_session_fini(&s->session);
    free(s);
    return err;
  }
  *out = s;
  return ROVEND_ERR_SUCCESS;
}

// Sends the complete state, not a change: a button missing from `buttons` counts as released. The
// stored state is written without a lock, so calls must not overlap.
void ps_shim_set_controller(ps_shim_session* s, uint32_t buttons, uint8_t l2, uint8_t r2, int16_t left_x,
                            int16_t left_y, int16_t right_x, int16_t right_y) {
  if (!s) return;
  s->controller.buttons = buttons;
  s->controller.l2_state = l2;
  s->controller.r2_state = r2;
  s->controller.left_x = left_x;
  s->controller.left_y = left_y;
  s->controller.right_x = right_x;
  s->controller.right_y = right_y;
  rovend_session_set_controller_state(&s->session, &s->controller);
}

void ps_shim_set_login_pin(ps_shim_session* s, const char* pin) {
  if (!s || !pin) return;
  // The PIN travels as its characters without the terminator: "0123" is sent as four bytes and
  // keeps its leading zero.
  rovend_session_set_login_pin(&s->session, reinterpret_cast<const uint8_t*>(pin), strlen(pin));
}

void ps_shim_request_idr(ps_shim_session* s) {
  if (!s) return;
  rovend_session_request_idr(&s->session);
}

void ps_shim_session_stop(ps_shim_session* s) {
  if (!s) return;
  // The order matters: stop asks the session to end, join waits until its thread has left, and
  // only then can fini and free take away what that thread was using. Calling this from a callback
  // on that thread would make it wait for itself.
  rovend_session_stop(&s->session);
  rovend_session_join(&s->session);
  rovend_session_fini(&s->session);
  free(s);
}

void ps_shim_on_log(uint32_t level, const char* text, void* user) {
  auto* pair = static_cast<ps_shim_log_pair*>(user);
  if (pair && pair->fn) pair->fn(pair->user, level, text);
}

void ps_shim_on_hosts(rovend_discovery_host_t* hosts, size_t count, void* user) {
  auto* d = static_cast<ps_shim_discovery*>(user);
  if (!d || !d->hosts_fn) return;
  // An empty table is still reported, as null with count 0, so the wrapper learns that the last
  // console has gone. If the allocation fails, this update is skipped; nothrow keeps an exception
  // from passing through the library's frames.
  ps_shim_host* out = count ? new (std::nothrow) ps_shim_host[count] : nullptr;
  if (count && !out) return;
  for (size_t i = 0; i < count; i++) {
    const rovend_discovery_host_t& h = hosts[i];
    out[i].state = h.state == ROVEND_DISCOVERY_HOST_STATE_READY     ? 1
                   : h.state == ROVEND_DISCOVERY_HOST_STATE_STANDBY ? 2
                                                                    : 0;
    out[i].is_ps5 = rovend_discovery_host_is_ps5(&h) ? 1 : 0;
    out[i].address = h.host_addr;
    out[i].host_name = h.host_name;
    out[i].host_id = h.host_id;
    out[i].system_version = h.system_version;
  }
  // The array lives only for this call, and its texts are the library's own pointers, so the
  // receiver must copy whatever it keeps.
  d->hosts_fn(d->hosts_user, out, count);
  delete[] out;
}

void ps_shim_on_regist(rovend_regist_event_t* event, void* user) {
  auto* r = static_cast<ps_shim_regist*>(user);
  if (!r || !r->result_fn || !event) return;
  switch (event->type) {
    case ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED:
      r->result_fn(r->result_user, 2, nullptr);
      return;
    case ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED:
      r->result_fn(r->result_user, 1, nullptr);
      return;
    case ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS: {
      if (!event->registered_host) {
        // A success without its host record is reported as failed, so kind 0 always comes with a
        // record.
        r->result_fn(r->result_user, 1, nullptr);
        return;
      }
      const rovend_registered_host_t& h = *event->registered_host;
      ps_shim_regist_result res;
      memcpy(res.server_nickname, h.server_nickname, sizeof(res.server_nickname));
      // The terminator overwrites the last of the 32 bytes, so at most 31 characters of the name
      // survive.
      res.server_nickname[sizeof(res.server_nickname) - 1] = '\0';
      memcpy(res.server_mac, h.server_mac, 6);
      memcpy(res.regist_key, h.rp_regist_key, 16);
      memcpy(res.rp_key, h.rp_key, 16);
      r->result_fn(r->result_user, 0, &res);
      memset(&res, 0, sizeof(res));
      return;
    }
  }
}

void ps_shim_on_event(rovend_event_t* event, void* user) {
  auto* s = static_cast<ps_shim_session*>(user);
  if (!s || !s->fns.event || !event) return;
  switch (event->type) {
    case ROVEND_EVENT_CONNECTED:
      s->fns.event(s->fns.user, 1, 0, nullptr);
      return;
    case ROVEND_EVENT_LOGIN_PIN_REQUEST:
      s->fns.event(s->fns.user, 2, event->login_pin_request.pin_incorrect ? 1 : 0, nullptr);
      return;
    case ROVEND_EVENT_NICKNAME_RECEIVED: {
      // One byte longer than the library's field, so a name that fills the field entirely still
      // gets its terminator and loses nothing.
      char nickname[sizeof(event->server_nickname.server_nickname) + 1];
      memcpy(nickname, event->server_nickname.server_nickname, sizeof(event->server_nickname.server_nickname));
      nickname[sizeof(nickname) - 1] = '\0';
      s->fns.event(s->fns.user, 5, 0, nickname);
      return;
    }
    case ROVEND_EVENT_RUMBLE:
      // Packs both motors into one value: left 0x40 and right 0x80 become 0x4080.
      s->fns.event(s->fns.user, 4, (static_cast<uint32_t>(event->rumble.left) << 8) | event->rumble.right, nullptr);
      return;
    case ROVEND_EVENT_QUIT: {
      const RovendQuitReason reason = event->quit.reason;
      // The text that came with the event is preferred; the general text for the reason code is
      // used only when there is none.
      const char* text = event->quit.reason_str ? event->quit.reason_str : rovend_quit_reason_string(reason);
      // Just two reasons count as a normal end: a stop, and a shutdown from the remote side. Any
      // other reason, including one added to the library later, sets the error flag.
      const bool error =
          reason != ROVEND_QUIT_REASON_STOPPED && reason != ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN;
      s->fns.event(s->fns.user, 3, error ? 1 : 0, text);
      return;
    }
    // Events without a kind of their own are dropped here; passing on another one needs a case
    // above and a new kind number that the wrapper knows.
    default:
      return;
  }
}

bool ps_shim_on_video(uint8_t* bytes, size_t size, int32_t frames_lost, bool frame_recovered, void* user) {
  (void)frame_recovered;
  auto* s = static_cast<ps_shim_session*>(user);
  // Without a receiver the sample is reported as used, because false would tell the library that
  // it could not be.
  if (!s || !s->fns.video) return true;
  return s->fns.video(s->fns.user, bytes, size, frames_lost);
}

void ps_shim_on_audio_header(rovend_audio_header_t* header, void* user) {
  auto* s = static_cast<ps_shim_session*>(user);
  if (!s || !s->fns.audio_header || !header) return;
  s->fns.audio_header(s->fns.user, header->channels, header->rate, header->frame_size);
}

void ps_shim_on_audio_frame(uint8_t* bytes, size_t size, void* user) {
  auto* s = static_cast<ps_shim_session*>(user);
  if (!s || !s->fns.audio_frame) return;
  // Passes the library's buffer on without copying it.
  s->fns.audio_frame(s->fns.user, bytes, size);
}
