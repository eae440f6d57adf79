// The push-notification channel: the thread "Rovend Holepunch WS" keeps a secure WebSocket (Boost.Beast over
// OpenSSL) to the push server open with pings, turns every text or binary frame into a notification and queues it;
// the set-up steps wait on that queue. A server whose chain lacks its intermediates is repaired once through the
// issuer-chain recovery.
#include "remote/holepunch_internal.h"

#include "rovend/aia.h"
#include "rovend/time.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <curl/curl.h>
#include <json-c/json.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

using WsStream = websocket::stream<beast::ssl_stream<tcp::socket>>;

struct TypeName {
  RovendHolepunchNotificationType type;
  const char *text;
};
const TypeName kTypes[] = {
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_CREATED, "psn:sessionManager:sys:remotePlaySession:created"},
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED, "psn:sessionManager:sys:rps:members:created"},
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_DELETED, "psn:sessionManager:sys:rps:members:deleted"},
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_CUSTOM_DATA1_UPDATED, "psn:sessionManager:sys:rps:customData1:updated"},
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_MESSAGE_CREATED, "psn:sessionManager:sys:rps:sessionMessage:created"},
    {ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_DELETED, "psn:sessionManager:sys:remotePlaySession:deleted"},
};

bool websocket_recovery_canceled(void *user) {
  auto *session = static_cast<rovend_holepunch_session_t *>(user);
  rovend_mutex_lock(&session->cancel_mutex);
  bool stop = session->ws_stop || session->canceled;
  rovend_mutex_unlock(&session->cancel_mutex);
  return stop;
}

bool ws_stop_requested(rovend_holepunch_session_t *session) {
  rovend_mutex_lock(&session->cancel_mutex);
  bool stop = session->ws_stop;
  rovend_mutex_unlock(&session->cancel_mutex);
  return stop;
}

// The JSON as the log shows it: pretty, with its secrets masked.
std::string pretty(json_object *json) {
  return holepunch_masked_body(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE));
}

bool is_ip_address(const std::string &host) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// "name[:port]" into name and port (443 by default).
void split_host(const std::string &server, std::string &host, std::string &port) {
  size_t colon = server.rfind(':');
  if (colon != std::string::npos && server.find(':') == colon) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
  } else {
    host = server;
    port = "443";
  }
}

// Adds every certificate of a PEM text to the context's trust store; the number added.
int add_pem_certificates(ssl::context &ctx, const char *pem, size_t len) {
  X509_STORE *store = SSL_CTX_get_cert_store(ctx.native_handle());
  BIO *bio = BIO_new_mem_buf(pem, static_cast<int>(len));
  int added = 0;
  while (bio) {
    X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!cert) break;
    if (X509_STORE_add_cert(store, cert) == 1) added++;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  return added;
}

enum class AttemptKind { Connected, HttpError, Failed };

struct Attempt {
  AttemptKind kind = AttemptKind::Failed;
  std::string error;        // the failure's text
  long http_status = 0;
  bool cert_problem = false;  // the peer's certificate could not be verified
};

// One connection of the channel with everything it needs to stay alive.
struct Connection {
  asio::io_context ioc;
  std::unique_ptr<ssl::context> tls;
  std::unique_ptr<WsStream> ws;

  // Runs the I/O until done is set; false when the stop context said stop first (the socket is then closed).
  bool drive(bool &done, rovend_aia_ctx_t *stop) {
    while (!done) {
      if (rovend_aia_should_stop(stop)) {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).close(ignored);
        while (!done) {
          if (ioc.stopped()) ioc.restart();
          if (ioc.run_one_for(std::chrono::milliseconds(100)) == 0 && ioc.stopped()) break;
        }
        return false;
      }
      if (ioc.stopped()) ioc.restart();
      ioc.run_one_for(std::chrono::milliseconds(50));
    }
    return true;
  }
};

struct Trust {
  std::string ca_file, ca_dir;  // the connection's configured store (libcurl's built-in ones when unset)
};

Trust effective_trust(rovend_holepunch_session_t *session) {
  Trust t{session->ca_file, session->ca_dir};
  if (t.ca_file.empty() && t.ca_dir.empty()) {
    const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
    if (v->cainfo) t.ca_file = v->cainfo;
    if (v->capath) t.ca_dir = v->capath;
  }
  return t;
}

Attempt connect_once(rovend_holepunch_session_t *session, Connection &conn, const std::string &server,
                     const Trust &trust, const char *bundle, size_t bundle_len, rovend_aia_ctx_t *stop) {
  Attempt result;
  if (rovend_aia_should_stop(stop)) {
    result.error = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    return result;
  }
  std::string host, port;
  split_host(server, host, port);

  conn.tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  conn.tls->set_verify_mode(ssl::verify_peer);
  beast::error_code ec;
  if (bundle) {
    add_pem_certificates(*conn.tls, bundle, bundle_len);
  } else {
    if (!trust.ca_file.empty()) conn.tls->load_verify_file(trust.ca_file, ec);
    if (!trust.ca_dir.empty()) conn.tls->add_verify_path(trust.ca_dir, ec);
    if (trust.ca_file.empty() && trust.ca_dir.empty()) conn.tls->set_default_verify_paths(ec);
  }
  conn.ws = std::make_unique<WsStream>(conn.ioc, *conn.tls);
  SSL *ssl_handle = conn.ws->next_layer().native_handle();
  if (is_ip_address(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_handle, host.c_str());
    SSL_set1_host(ssl_handle, host.c_str());
  }

  std::string auth = session->auth_header;
  std::string auth_value = auth.substr(auth.find(':') + 2);
  conn.ws->set_option(websocket::stream_base::decorator([auth_value](websocket::request_type &req) {
    req.set(beast::http::field::authorization, auth_value);
    req.set(beast::http::field::sec_websocket_protocol, "np-pushpacket");
    req.set(beast::http::field::user_agent, "WebSocket++/0.8.2");
    req.set("X-PSN-APP-TYPE", "REMOTE_PLAY");
    req.set("X-PSN-APP-VER", "RemotePlay/1.0");
    req.set("X-PSN-KEEP-ALIVE-STATUS-TYPE", "3");
    req.set("X-PSN-OS-VER", "Windows/10.0");
    req.set("X-PSN-PROTOCOL-VERSION", "2.1");
    req.set("X-PSN-RECONNECTION", "false");
  }));
  conn.ws->read_message_max(65536);

  auto fail = [&](const beast::error_code &e) {
    long verify = SSL_get_verify_result(ssl_handle);
    result.cert_problem = verify != X509_V_OK;
    result.error = result.cert_problem ? std::string(X509_verify_cert_error_string(verify)) : e.message();
    return result;
  };
  auto aborted = [&]() {
    result.error = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    return result;
  };
  bool done = false;
  tcp::resolver resolver(conn.ioc);
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(host, port, [&](const beast::error_code &e, tcp::resolver::results_type r) {
    ec = e;
    endpoints = r;
    done = true;
  });
  if (!conn.drive(done, stop)) return aborted();
  if (ec) return fail(ec);
  done = false;
  asio::async_connect(beast::get_lowest_layer(*conn.ws), endpoints,
                      [&](const beast::error_code &e, const tcp::endpoint &) {
                        ec = e;
                        done = true;
                      });
  if (!conn.drive(done, stop)) return aborted();
  if (ec) return fail(ec);
  done = false;
  conn.ws->next_layer().async_handshake(ssl::stream_base::client, [&](const beast::error_code &e) {
    ec = e;
    done = true;
  });
  if (!conn.drive(done, stop)) return aborted();
  if (ec) return fail(ec);
  done = false;
  websocket::response_type res;
  conn.ws->async_handshake(res, server, "/np/pushNotification", [&](const beast::error_code &e) {
    ec = e;
    done = true;
  });
  if (!conn.drive(done, stop)) return aborted();
  if (res.result_int() >= 400) {
    result.kind = AttemptKind::HttpError;
    result.http_status = res.result_int();
    return result;
  }
  if (ec) return fail(ec);
  result.kind = AttemptKind::Connected;
  return result;
}

// Opens the channel, repairing the server's chain at most once. False when it did not open.
bool open_websocket(rovend_holepunch_session_t *session, Connection &conn, const std::string &server,
                    const char *address, uint64_t thread_start_ms) {
  Trust trust = effective_trust(session);
  rovend_aia_ctx_t stop{};
  stop.should_stop = websocket_recovery_canceled;
  stop.user = session;
  stop.deadline_ms = thread_start_ms + session->timings.websocket_deadline_ms;
  stop.ca_file = trust.ca_file.empty() ? nullptr : trust.ca_file.c_str();
  stop.ca_dir = trust.ca_dir.empty() ? nullptr : trust.ca_dir.c_str();
  stop.transfer_limit_ms = session->timings.aia_transfer_ms;

  bool recovery_tried = false;
  Attempt attempt;
  for (;;) {
    bool repair = true;
    char *bundle = nullptr;
    size_t bundle_len = 0;
    if (rovend_aia_blob_len() > 0) {
      FILE *file = nullptr;
      if (!trust.ca_file.empty()) {
        file = fopen(trust.ca_file.c_str(), "rb");
        if (!file) {
          ROVEND_LOGW(session->log,
                      "websocket_thread_func: cannot preserve the configured CA bundle, skipping chain repair");
          repair = false;
        }
      }
      if (repair) {
        bundle = rovend_aia_blob_with_ca(file, &bundle_len);
        if (!bundle) {
          ROVEND_LOGE(session->log, "websocket_thread_func: could not apply the repaired chain: %s",
                      "the issuer collection could not be read");
          repair = false;
        }
      }
      if (file) fclose(file);
    }
    ROVEND_LOGI(session->log,
                "websocket_thread_func: connecting to %s with peer verification ENABLED (aia blob %zu bytes, gen %u)",
                server.c_str(), rovend_aia_blob_len(), rovend_aia_blob_generation());
    attempt = connect_once(session, conn, server, trust, bundle, bundle_len, &stop);
    free(bundle);
    if (attempt.kind == AttemptKind::Connected) return true;
    if (attempt.kind == AttemptKind::HttpError) {
      ROVEND_LOGE(session->log, "websocket_thread_func: Connecting to push notification WebSocket %s failed with HTTP code %ld",
                  address, attempt.http_status);
      return false;
    }
    if (recovery_tried) break;
    if (!attempt.cert_problem) {
      ROVEND_LOGE(session->log,
                  "websocket_thread_func: %s failed with %s, not a certificate problem, not attempting chain recovery",
                  server.c_str(), attempt.error.c_str());
      break;
    }
    recovery_tried = true;
    uint8_t *leaf = nullptr;
    size_t leaf_len = 0;
    bool added = false;
    if (!rovend_aia_peek_leaf(server.c_str(), &leaf, &leaf_len, session->log, &stop)) {
      ROVEND_LOGE(session->log, "websocket_thread_func: %s served no certificate to walk from", server.c_str());
    } else {
      char *chain = nullptr;
      size_t chain_len = 0;
      if (rovend_aia_recover(leaf, leaf_len, &chain, &chain_len, session->log, &stop) == ROVEND_ERR_SUCCESS && chain)
        added = rovend_aia_blob_add_pem(chain, chain_len);
      free(chain);
    }
    free(leaf);
    if (!added) {
      ROVEND_LOGE(session->log, "websocket_thread_func: chain recovery failed for %s, failing closed", server.c_str());
      break;
    }
  }
  ROVEND_LOGE(session->log, "websocket_thread_func: Connecting to push notification WebSocket %s failed with CURL error %s",
              address, attempt.error.c_str());
  return false;
}

// Acknowledges a repeated OFFER of the console while a punch waits for it; false when the message does not parse.
bool acknowledge_offer(rovend_holepunch_session_t *session, json_object *json) {
  json_object *payload = session_message_get_payload(session->log, json);
  rovend_holepunch_session_message_t *message = nullptr;
  RovendErrorCode err = payload ? session_message_parse(session->log, payload, &message) : ROVEND_ERR_UNKNOWN;
  json_object_put(payload);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "websocket_thread_func: Failed to parse session message for ACKing.");
    return false;
  }
  if (message->action == ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER) {
    rovend_holepunch_session_message_t ack{};
    ack.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT;
    ack.req_id = message->req_id;
    http_send_session_message(session, &ack, true);
  }
  rovend_holepunch_session_message_free(message);
  return true;
}

// The receive loop's state between its rounds.
struct WsLoopState {
  bool awaiting_pong = false, first = true, close_seen = false, stop_fired = false;
  uint64_t last_ping = 0;
  beast::flat_buffer buffer;
  bool read_pending = false, read_done = false;
  beast::error_code read_ec;
  size_t read_bytes = 0;
};

// The keep-alive: the PONG deadline checked, and a PING sent when one is due; false when the loop ends.
bool keep_alive(rovend_holepunch_session_t *session, Connection &conn, WsLoopState &s) {
  const holepunch_timings_t &t = session->timings;
  const uint64_t now = rovend_time_now_monotonic_ms();
  if (s.awaiting_pong && now - s.last_ping > t.pong_timeout_ms) {
    ROVEND_LOGE(session->log, "websocket_thread_func: Did not receive PONG in time.");
    return false;
  }
  if (s.awaiting_pong || !(s.first || now - s.last_ping > t.ping_interval_ms)) return true;
  s.first = false;
  bool ping_done = false;
  beast::error_code ping_ec;
  conn.ws->async_ping({}, [&](const beast::error_code &e) {
    ping_ec = e;
    ping_done = true;
  });
  while (!ping_done) {
    if (conn.ioc.stopped()) conn.ioc.restart();
    conn.ioc.run_one_for(std::chrono::milliseconds(t.socket_wait_ms));
    if (s.stop_fired) break;
  }
  if (s.stop_fired) {
    ROVEND_LOGE(session->log, "websocket_thread_func: Select canceled.");
    return false;
  }
  if (ping_ec) {
    ROVEND_LOGE(session->log, "websocket_thread_func: Sending WebSocket PING failed with CURL error %s.",
                ping_ec.message().c_str());
    return false;
  }
  ROVEND_LOGV(session->log, "websocket_thread_func: PING.");
  s.awaiting_pong = true;
  s.last_ping = rovend_time_now_monotonic_ms();
  return true;
}

// A read started when none is pending, then the connection run once, waking in time for the keep-alive.
void wait_for_frame(rovend_holepunch_session_t *session, Connection &conn, WsLoopState &s) {
  const holepunch_timings_t &t = session->timings;
  if (!s.read_pending) {
    s.buffer.clear();
    s.read_pending = true;
    s.read_done = false;
    conn.ws->async_read(s.buffer, [&s](const beast::error_code &e, size_t n) {
      s.read_ec = e;
      s.read_bytes = n;
      s.read_done = true;
    });
  }
  if (s.read_done || s.stop_fired) return;
  // Wake up in time for the keep-alive: the PONG deadline or the next PING.
  uint64_t wait = t.socket_wait_ms;
  const uint64_t now = rovend_time_now_monotonic_ms();
  const uint64_t due = s.awaiting_pong ? s.last_ping + t.pong_timeout_ms + 1 : s.last_ping + t.ping_interval_ms + 1;
  wait = std::min<uint64_t>(wait, due > now ? due - now : 1);
  if (conn.ioc.stopped()) conn.ioc.restart();
  conn.ioc.run_one_for(std::chrono::milliseconds(wait));
}

// A frame's JSON as a notification: an offer that comes while punching is acknowledged first, then the notification is
// queued. False when it tells the deletion of our session (the loop ends); a frame that is not JSON is skipped.
bool take_notification(rovend_holepunch_session_t *session, json_tokener *tok, const std::string &raw) {
  json_tokener_reset(tok);
  json_object *json = json_tokener_parse_ex(tok, raw.c_str(), static_cast<int>(raw.size()));
  if (!json || json_tokener_get_error(tok) != json_tokener_success) {
    json_object_put(json);
    ROVEND_LOGE(session->log, "websocket_thread_func: Parsing JSON from payload failed");
    ROVEND_LOGV(session->log, "websocket_thread_func: Payload was:\n%s", holepunch_masked_body(raw).c_str());
    return true;
  }
  ROVEND_LOGV(session->log, "%s", pretty(json).c_str());
  RovendHolepunchNotificationType type = parse_notification_type(session->log, json);

  auto *n = static_cast<rovend_holepunch_notification_t *>(calloc(1, sizeof(rovend_holepunch_notification_t)));
  char *copy = static_cast<char *>(malloc(raw.size() + 1));
  if (!n || !copy) {
    free(n);
    free(copy);
    json_object_put(json);
    return true;
  }
  memcpy(copy, raw.data(), raw.size());
  copy[raw.size()] = '\0';
  ROVEND_LOGV(session->log, "Received notification of type %d", static_cast<int>(type));
  n->type = type;
  n->json = json;
  n->raw = copy;
  n->raw_len = raw.size();

  rovend_mutex_lock(&session->state_mutex);
  uint32_t state = session->state;
  char own_id[sizeof(session->session_id)];
  memcpy(own_id, session->session_id, sizeof(own_id));  // the creation step writes it while this thread runs
  rovend_mutex_unlock(&session->state_mutex);
  bool punching = ((state & ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED) &&
                   !(state & ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED)) ||
                  (state & ROVEND_HOLEPUNCH_STATE_DATA_OFFER_RECEIVED);
  if (punching && type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_MESSAGE_CREATED &&
      !acknowledge_offer(session, json)) {
    holepunch_notification_free(n);
    return true;
  }

  bool deleted = false;
  if (type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_DELETED) {
    json_object *id = holepunch_json_path(json, {"body", "data", "sessionId"});
    if (id && json_object_is_type(id, json_type_string) && own_id[0] &&
        strcmp(json_object_get_string(id), own_id) != 0) {
      ROVEND_LOGI(session->log, "websocket_thread_func: ignoring deletion of unrelated session %s (ours is %s)",
                  json_object_get_string(id), own_id);
    } else {
      deleted = true;
    }
  }
  holepunch_queue_notification(session, n);
  if (deleted) {
    ROVEND_LOGI(session->log, "websocket_thread_func: Holepunch session was deleted on PSN server, exiting....");
    return false;
  }
  return true;
}

void receive_loop(rovend_holepunch_session_t *session, Connection &conn) {
  WsStream &ws = *conn.ws;
  json_tokener *tok = json_tokener_new();
  if (!tok) {
    ROVEND_LOGE(session->log, "Couldn't create new json tokener");
    return;
  }
  WsLoopState s;
  ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    ROVEND_LOGV(session->log, "websocket_thread_func: Received WebSocket frame of length %zu with flags %d",
                payload.size(), static_cast<int>(kind) + 8);
    if (kind == websocket::frame_type::pong) {
      ROVEND_LOGV(session->log, "websocket_thread_func: Received PONG.");
      s.awaiting_pong = false;
    } else if (kind == websocket::frame_type::close) {
      s.close_seen = true;
    } else if (kind == websocket::frame_type::ping) {
      ROVEND_LOGV(session->log, "websocket_thread_func: Received PING.");
      ROVEND_LOGV(session->log, "websocket_thread_func: Sent PONG.");
    }
  });

  asio::posix::stream_descriptor stop_fd(conn.ioc, dup(session->ws_stop_pipe.fd));
  stop_fd.async_wait(asio::posix::stream_descriptor::wait_read, [&s](const beast::error_code &e) {
    if (!e) s.stop_fired = true;
  });

  for (;;) {
    if (ws_stop_requested(session)) break;
    if (!keep_alive(session, conn, s)) break;
    wait_for_frame(session, conn, s);
    if (s.stop_fired) {
      ROVEND_LOGE(session->log, "websocket_thread_func: Select canceled.");
      break;
    }
    if (!s.read_done) continue;
    s.read_pending = false;
    if (s.read_ec == websocket::error::closed || s.close_seen) {
      ROVEND_LOGI(session->log, "websocket_thread_func: WebSocket closed");
      break;
    }
    if (s.read_ec) {
      ROVEND_LOGE(session->log, "websocket_thread_func: Receiving WebSocket frame failed with CURL error %s",
                  s.read_ec.message().c_str());
      break;
    }
    ROVEND_LOGV(session->log, "websocket_thread_func: Received WebSocket frame of length %zu with flags %d",
                s.read_bytes, ws.got_text() ? 1 : 2);
    std::string raw = beast::buffers_to_string(s.buffer.data());
    ROVEND_LOGV(session->log, "websocket_thread_func: Received WebSocket frame with %zu bytes of payload.", raw.size());
    // Handling a frame can block (an early acknowledgement is an HTTP request); the PONG may arrive meanwhile but
    // cannot be read, so that time does not count toward its limit.
    const uint64_t handling_start = rovend_time_now_monotonic_ms();
    const bool go_on = take_notification(session, tok, raw);
    if (s.awaiting_pong) s.last_ping += rovend_time_now_monotonic_ms() - handling_start;
    if (!go_on) break;
  }
  json_tokener_free(tok);
  beast::error_code ignored;
  stop_fd.cancel(ignored);
  beast::get_lowest_layer(ws).close(ignored);
  // let the cancelled handlers finish before the connection goes away
  if (conn.ioc.stopped()) conn.ioc.restart();
  conn.ioc.poll();
  ws.control_callback();
}

}  // namespace

RovendHolepunchNotificationType parse_notification_type(rovend_log_t *log, json_object *json) {
  json_object *value = nullptr;
  if (!json_object_is_type(json, json_type_object) || !json_object_object_get_ex(json, "dataType", &value)) {
    ROVEND_LOGE(log, "parse_notification_type: JSON does not contain \"datatype\" field\n");
    return ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_UNKNOWN;
  }
  if (!json_object_is_type(value, json_type_string)) {
    ROVEND_LOGE(log, "parse_notification_type: JSON \"datatype\" field is not a string\n");
    return ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_UNKNOWN;
  }
  const char *text = json_object_get_string(value);
  for (const TypeName &t : kTypes)
    if (strcmp(text, t.text) == 0) return t.type;
  ROVEND_LOGW(log, "parse_notification_type: Unknown notification type \"%s\"", text);
  ROVEND_LOGV(log, "parse_notification_type: JSON was:\n%s", pretty(json).c_str());
  return ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_UNKNOWN;
}

void holepunch_notification_free(rovend_holepunch_notification_t *n) {
  if (!n) return;
  json_object_put(n->json);
  free(n->raw);
  free(n);
}

namespace {

bool is_held(const rovend_holepunch_session_t *session, const rovend_holepunch_notification_t *n) {
  for (const rovend_holepunch_notification_t *h : session->notif_held)
    if (h == n) return true;
  return false;
}

// Takes `n` (after `prev`, or the head) out of the queue; the notif mutex is held.
void unlink_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *prev,
                         rovend_holepunch_notification_t *n) {
  if (prev)
    prev->next = n->next;
  else
    session->notif_head = n->next;
  if (session->notif_tail == n) session->notif_tail = prev;
  if (session->notif_count > 0) session->notif_count--;
}

}  // namespace

void holepunch_queue_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *n) {
  n->next = nullptr;
  rovend_mutex_lock(&session->notif_mutex);
  if (session->notif_tail)
    session->notif_tail->next = n;
  else
    session->notif_head = n;
  session->notif_tail = n;
  session->notif_count++;
  // Over the limit: the oldest notification no step holds goes (the new one at the latest, which nobody holds yet).
  while (session->notif_count > session->notif_limit) {
    rovend_holepunch_notification_t *prev = nullptr, *old = session->notif_head;
    while (old && is_held(session, old)) {
      prev = old;
      old = old->next;
    }
    if (!old) break;
    unlink_notification(session, prev, old);
    session->notif_dropped++;
    ROVEND_LOGW(session->log,
                "holepunch_queue_notification: Queue full (%zu), dropped the oldest notification of type %d "
                "(%llu dropped in this session)",
                session->notif_limit, static_cast<int>(old->type),
                static_cast<unsigned long long>(session->notif_dropped));
    holepunch_notification_free(old);
  }
  rovend_cond_broadcast(&session->notif_cond);
  rovend_mutex_unlock(&session->notif_mutex);
}

void clear_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *notification) {
  rovend_mutex_lock(&session->notif_mutex);
  for (size_t i = 0; i < session->notif_held.size(); i++) {
    if (session->notif_held[i] != notification) continue;
    session->notif_held.erase(session->notif_held.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  rovend_holepunch_notification_t *prev = nullptr, *n = session->notif_head;
  while (n && n != notification) {
    prev = n;
    n = n->next;
  }
  if (n) {
    unlink_notification(session, prev, n);
    holepunch_notification_free(n);
  }
  rovend_mutex_unlock(&session->notif_mutex);
}

namespace {

bool take_canceled(rovend_holepunch_session_t *session) {
  rovend_mutex_lock(&session->cancel_mutex);
  bool canceled = session->canceled;
  session->canceled = false;
  rovend_mutex_unlock(&session->cancel_mutex);
  return canceled;
}

}  // namespace

RovendErrorCode wait_for_notification(rovend_holepunch_session_t *session, uint16_t type_mask, uint64_t timeout_ms,
                                      rovend_holepunch_notification_t **notification) {
  *notification = nullptr;
  uint64_t start = rovend_time_now_monotonic_us();
  uint64_t limit_us = timeout_ms * 1000;
  rovend_mutex_lock(&session->notif_mutex);
  rovend_holepunch_notification_t *last = nullptr;  // the last node examined
  for (;;) {
    // Start after the last node examined while it is still queued (another step may have removed it meanwhile).
    rovend_holepunch_notification_t *n = session->notif_head;
    if (last) {
      rovend_holepunch_notification_t *p = session->notif_head;
      while (p && p != last) p = p->next;
      n = p ? p->next : session->notif_head;
    }
    for (; n; n = n->next) {
      last = n;
      if (n->type & type_mask) {
        ROVEND_LOGV(session->log, "wait_for_notification: Found notification of type %d", static_cast<int>(n->type));
        if (!is_held(session, n)) session->notif_held.push_back(n);  // a full queue keeps it until it is cleared
        rovend_mutex_unlock(&session->notif_mutex);
        *notification = n;
        return ROVEND_ERR_SUCCESS;
      }
    }
    // The limit counts from the start: unrelated notifications do not extend it.
    uint64_t elapsed = rovend_time_now_monotonic_us() - start;
    if (elapsed >= limit_us) {
      rovend_mutex_unlock(&session->notif_mutex);
      ROVEND_LOGE(session->log, "wait_for_notification: Timed out waiting for holepunch session messages");
      return ROVEND_ERR_TIMEOUT;
    }
    // A cancel that came before this wait began ends it too (its signal has passed already).
    if (take_canceled(session)) {
      rovend_mutex_unlock(&session->notif_mutex);
      return ROVEND_ERR_CANCELED;
    }
    rovend_cond_timedwait(&session->notif_cond, &session->notif_mutex, (limit_us - elapsed + 999) / 1000);
    if (take_canceled(session)) {
      rovend_mutex_unlock(&session->notif_mutex);
      return ROVEND_ERR_CANCELED;
    }
  }
}

void *websocket_thread_func(void *user) {
  auto *session = static_cast<rovend_holepunch_session_t *>(user);
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_HOLEPUNCH);
  uint64_t start = rovend_time_now_monotonic_ms();
  std::string server = session->ws_fqdn ? session->ws_fqdn : "";
  char address[128];
  int len = snprintf(address, sizeof(address), "wss://%s/np/pushNotification", server.c_str());
  bool opened = false;
  if (len > 0 && static_cast<size_t>(len) < sizeof(address) && !server.empty()) {
    Connection conn;
    if (open_websocket(session, conn, server, address, start)) {
      opened = true;
      ROVEND_LOGV(session->log, "websocket_thread_func: Connected to push notification WebSocket %s", address);
      rovend_mutex_lock(&session->state_mutex);
      session->state |= ROVEND_HOLEPUNCH_STATE_WS_OPEN;
      session->ws_open = true;
      log_session_state(session);
      rovend_cond_broadcast(&session->state_cond);
      rovend_mutex_unlock(&session->state_mutex);
      receive_loop(session, conn);
    }
  } else {
    ROVEND_LOGE(session->log, "websocket_thread_func: the push server's address is missing or too long");
  }
  (void)opened;
  rovend_mutex_lock(&session->state_mutex);
  session->ws_open = false;
  if (!(session->state & ROVEND_HOLEPUNCH_STATE_WS_OPEN)) {
    session->state |= ROVEND_HOLEPUNCH_STATE_WS_FAILED;
    rovend_cond_broadcast(&session->state_cond);
  }
  rovend_mutex_unlock(&session->state_mutex);
  return nullptr;
}

RovendErrorCode holepunch_websocket_start(rovend_holepunch_session_t *session) {
  RovendErrorCode err = rovend_thread_create(&session->ws_thread, websocket_thread_func, session);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_thread_set_name(&session->ws_thread, "Rovend Holepunch WS");
  session->ws_thread_started = true;
  return ROVEND_ERR_SUCCESS;
}

void holepunch_websocket_stop(rovend_holepunch_session_t *session) {
  if (!session->ws_thread_started) return;
  rovend_mutex_lock(&session->cancel_mutex);
  session->ws_stop = true;
  rovend_stop_pipe_stop(&session->ws_stop_pipe);
  rovend_mutex_unlock(&session->cancel_mutex);
  rovend_thread_join(&session->ws_thread, nullptr);
  session->ws_thread_started = false;
}
