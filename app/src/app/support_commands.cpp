/*
 * Answers the support and poll commands of the window. Binding turns one set of ports into a
 * shared constant record and gives the handlers copies of the state and that record, so nothing
 * they use depends on the binder's arguments staying alive. A handler reads the account key afresh
 * on a call, makes its checks, and only then starts a blocking task for the request; the coroutine
 * resumes with the result and answers the call. For a sent message, the logs and the diagnostic
 * object are gathered before that task starts, so no settings lock is held during the request.
 */
#include "app/support_commands.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "account/sign_in.h"
#include "capture/log_ring.h"
#include "config/records.h"
#include "engine/perf.h"
#include "json/codec.h"
#include "log_mask/log_mask.h"
#include "folders/folders.h"
#include "ps5/ps5_native/state.h"
#include "start/report.h"
#include "tesmir_ps5/session_log.h"
#include "text/text.h"

namespace app {

namespace {

// None means the file could not be opened or reading broke off. An empty file gives an empty
// string, so its section heading still appears in the message.
std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

json::Value map_object(const std::map<std::string, json::Value>& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.emplace(k, v);
  return json::Value(std::move(o));
}

// The account key as the commands copy it: under the settings lock, untrimmed.
std::string account_key(const AppState& state) {
  return state.config->with([](const config::Config& c) { return c.libre_key; });
}

// A key of blanks alone counts as signed out. The trim serves this test only; the requests get the
// key as it is stored.
bool signed_in(const std::string& key) { return !text::trim(key).empty(); }

using Service = std::shared_ptr<const SupportPorts>;

// A failure for the support box: its message (the service's Persian text), the raw chain into the status log.
std::string box_text(const base::Error& e) {
  // Only an error with causes is logged; one without them has nothing to add to what the box
  // shows.
  if (!e.causes().empty()) capture::push_log_line("support: " + e.text());
  return e.message();
}

// The parameters are taken by value because the coroutine's frame must own them across the wait;
// references could dangle by the time it resumes.
shell::CommandTask support_send(shell::Call call, std::string message, AppState state, Service ports) {
  // A build without the service says so before asking for an account it cannot have.
  if (!tesmir::has_service(ports->service)) co_return call.reject(std::string(tesmir::kNoSupportService));
  std::string key = account_key(state);
  if (!signed_in(key)) co_return call.reject(std::string(tesmir::kSignInFirst));
  // The length is judged after trimming and in characters, not bytes: "  ok " becomes "ok", counts
  // 2 and is refused, while three Persian letters pass although they take six bytes in UTF-8.
  std::string trimmed(text::trim(message));
  if (text::char_count(trimmed) < 3) co_return call.reject(std::string(tesmir::kWriteYourMessage));
  json::Value diag = support_diag(state, *ports);
  std::string body_text = support_message_text(*ports);
  // The task owns all it reads: the texts are moved in and the shared pointer keeps the service
  // record alive until it ends.
  auto step = shell::blocking(call.runtime(), [ports, key = std::move(key), trimmed = std::move(trimmed),
                                               body_text = std::move(body_text), diag = std::move(diag)] {
    return tesmir::send_support(ports->service, key, trimmed, body_text, diag);
  });
  auto sent = co_await step;
  if (!sent) co_return call.reject(box_text(sent.error()));
  call.reply_null();
}

// replies, history and poll: a JSON answer or the error text.
template <class Fetch>
shell::CommandTask fetch_json(shell::Call call, Fetch fetch) {
  auto step = shell::blocking(call.runtime(), std::move(fetch));
  auto got = co_await step;
  if (!got) co_return call.reject(box_text(got.error()));
  call.reply(*got);
}

shell::CommandTask reply_seen(shell::Call call, std::int64_t id, AppState state, Service ports) {
  // The key is copied while the capture is built, before the task runs. The returned true carries
  // no news of the request; it only gives the task a result, so that a failed task can be told
  // apart.
  auto step = shell::blocking(call.runtime(), [ports, key = account_key(state), id] {
    tesmir::mark_reply_seen(ports->service, key, id);
    return true;
  });
  // A failed request is no error here; a failed task is, with the frame's text.
  auto done = co_await step;
  if (!done) co_return call.reject(done.error().text());
  call.reply_null();
}

}  // namespace

// The service fields and the data folder are fixed when this runs, whereas the logs and the system
// version are functions, called anew for each message.
SupportPorts program_support_ports(const AppState& state) {
  SupportPorts p;
  const tesmir::AccountOptions& o = state.account->options();
  p.service.base = o.service_base;
  p.service.ca_file = o.service_ca;
  p.service.version = std::string(text::trim(kVersion));
  p.service.device = tesmir::device_name();
  p.service.cancel = state.account->cancel_flag();
  p.log_text = [] { return capture::log_text(); };
  p.client_session_log = [cell = state.ps5] {
    std::vector<std::string> secrets;
    // Without a console state the list of secrets stays empty and the session log is still asked
    // for.
    if (const auto ps5_state = cell ? cell->get() : nullptr) secrets = tesmir_ps5::console_secrets(ps5_state->settings());
    return tesmir_ps5::last_session_log(secrets);
  };
  p.data_dir = data_dir();
  p.os_version = [] { return windows_version(); };
  return p;
}

std::string support_message_text(const SupportPorts& ports) {
  std::string out = "Tesmir PC support message\n== app\n";
  if (ports.log_text) out += ports.log_text();
  if (ports.client_session_log) {
    if (const std::optional<std::string> log = ports.client_session_log()) {
      out += "\n== tesmir-rovend, the last session\n";
      // The tail is cut before masking, so the limit counts the bytes of the unmasked log.
      out += tesmir::redact_log(tesmir::log_tail(*log, tesmir::kClientLogLimit));
    }
  }
  if (const std::optional<std::string> panics = read_file(ports.data_dir / "panics.log")) {
    out += "\n== panics\n";
    // Invalid bytes are replaced before the cut, so the limit applies to the repaired text, where
    // one bad byte may have grown to a three-byte replacement character.
    out += tesmir::redact_log(tesmir::log_tail(tesmir::lossy_utf8(*panics), tesmir::kPanicsLogLimit));
  }
  return out;
}

json::Value support_payload(const std::vector<config::Area>& areas) {
  json::Array out;
  out.reserve(areas.size());
  for (const config::Area& a : areas) {
    out.push_back(json::Value(json::Object{{"box", json::Value(a.needs_box)},
                                           {"h", json::Value(a.h)},
                                           {"id", json::Value(a.id)},
                                           {"on", json::Value(a.enabled)},
                                           {"w", json::Value(a.w)},
                                           {"x", json::Value(a.x)},
                                           {"y", json::Value(a.y)}}));
  }
  return json::Value(std::move(out));
}

// The engine's locks are taken inside the settings lock. Code that holds one of them must not ask
// for the settings lock, or the two could wait on each other forever.
json::Value support_diag(const AppState& state, const SupportPorts& ports) {
  return state.config->with([&](const config::Config& c) {
    json::Object d;
    d.emplace("profile", json::Value(c.profile));
    d.emplace("source", json::Value(c.window_title));
    d.emplace("areas", support_payload(c.areas));
    json::Value page;
    if (const auto& shared = state.capture->shared) {
      d.emplace("last_read", map_object(shared->area_readings.get()));
      d.emplace("on_screen", map_object(shared->on_screen.get()));
      // The page stays null unless the screen value is an object with an "id": {"id": "map"} gives
      // "map", while an array or an object without that key leaves null.
      if (const std::optional<json::Value> screen = shared->screen_layout.get(); screen && screen->is_object())
        if (const json::Value* id = screen->find("id")) page = *id;
    } else {
      // Without shared engine data both keys are still present, as empty objects, so the shape of
      // the diagnostic stays the same.
      d.emplace("last_read", json::Value::object());
      d.emplace("on_screen", json::Value::object());
    }
    d.emplace("page", std::move(page));
    d.emplace("outputs", json::Value(json::Object{{"overlay", json::Value(c.overlays_enabled)},
                                                  {"overlay_window", json::Value(c.overlay_window)},
                                                  {"source_crop", json::to_value(c.source_crop)}}));
    d.emplace("stream", json::Value(json::Object{{"fps", json::Value(c.stream_fps)},
                                                 {"ps5_resolution", json::Value(c.ps5_resolution)}}));
    d.emplace("status", json::Value(state.capture->status.get()));
    d.emplace("perf", state.engine ? perf::report(state.engine->perf) : json::Value());
    d.emplace("os", json::Value(ports.os_version ? ports.os_version() : std::string()));
    return json::Value(std::move(d));
  });
}

void bind_support_commands(TaskBindings& t, const AppState& state, SupportPorts ports) {
  auto p = std::make_shared<const SupportPorts>(std::move(ports));
  t["tesmir_support_send"] = [state, p](shell::Call c, Args a) { return support_send(std::move(c), a.text(0), state, p); };
  // Being signed out is no error here: the answer is an empty list, unlike the history, which
  // rejects. This handler is a plain function, so after answering directly it returns an empty
  // task.
  t["tesmir_support_replies"] = [state, p](shell::Call c, Args) -> shell::CommandTask {
    const std::string key = account_key(state);
    if (!signed_in(key)) {
      c.reply(json::Value(json::Object{{"replies", json::Value::array()}}));
      return {};
    }
    return fetch_json(std::move(c), [p, key] { return tesmir::support_replies(p->service, key); });
  };
  t["tesmir_support_history"] = [state, p](shell::Call c, Args) -> shell::CommandTask {
    const std::string key = account_key(state);
    if (!tesmir::has_service(p->service)) {
      c.reject(std::string(tesmir::kNoSupportService));
      return {};
    }
    if (!signed_in(key)) {
      c.reject(std::string(tesmir::kSignInFirst));
      return {};
    }
    return fetch_json(std::move(c), [p, key] { return tesmir::support_history(p->service, key); });
  };
  t["tesmir_reply_seen"] = [state, p](shell::Call c, Args a) { return reply_seen(std::move(c), a.i64(0), state, p); };
  t["tesmir_poll"] = [state, p](shell::Call c, Args a) -> shell::CommandTask {
    const std::string key = account_key(state);
    if (!tesmir::has_service(p->service)) {
      c.reject(std::string(tesmir::kNoPollService));
      return {};
    }
    if (!signed_in(key)) {
      c.reject(std::string(tesmir::kSignInFirst));
      return {};
    }
    // A missing vote is passed on as an empty string.
    return fetch_json(std::move(c), [p, key, vote = a.opt_text(0).value_or(std::string())] {
      return tesmir::fetch_poll(p->service, key, vote);
    });
  };
}

}  // namespace app
