/*
 * Asks the site and the service about the account, and keeps the settings, the account file and
 * the open pages in step with the answers. Each request leaves early when its origin is not
 * usable, builds a client with the context's cancel flag, sends, and turns the answer into a plain
 * value. Answers are read through text_member or the HTTP status, so a body of the wrong shape
 * reads as absent. A finished in-app sign-in runs from native_step through native_step_reply to
 * finish_login, which stores it.
 */
#include "account/requests.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "app_records/prefs.h"
#include "base/base64.h"
#include "capture/log_ring.h"
#include "config/atomic.h"
#include "config/load.h"
#include "config/records.h"
#include "http/client.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/text.h"
#include "text_routines/text_routines.h"

namespace tesmir {

namespace {

json::Value body_json(const std::string& body) {
  auto v = json::parse(body);
  return v ? std::move(*v) : json::Value();
}

// The pointer leads into v: it holds only while v lives and is not changed. A missing key, a value
// that is not text and a v that is not an object all give nullptr.
const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? m->as_string() : nullptr;
}

http::Request json_post(std::string url, const json::Value& body, std::chrono::milliseconds timeout) {
  http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::to_string(body);
  req.timeout = timeout;
  return req;
}

// Stores the settings after the token changed; "config" goes out under the lock either way.
void save_and_tell(const Home& home, config::Config& c, std::string_view what) {
  // A failed write is only logged: the change stays in memory and the pages still hear of it, as a
  // redacted copy rather than c itself.
  if (auto st = config::save(c, home.config_path); !st)
    capture::push_log_line("[account] " + std::string(what) + " was not saved: " + st.error().text());
  if (home.shell) (void)home.shell->emit_all("config", json::to_value(config::redacted_copy(c)));
}

}  // namespace

void forget_invalid_login(const Home& home) {
  // The test and the clearing happen in one update, so of two callers with a refused token only
  // the first gets true; the second finds an empty key and sends no second event.
  const bool dropped = home.settings->update([&](config::Config& c) {
    if (c.libre_key.empty()) return false;
    c.libre_key.clear();
    save_and_tell(home, c, "the dropped sign-in");
    return true;
  });
  if (!dropped) return;
  forget_account(home.data_dir);
  if (home.shell) (void)home.shell->emit_all("tesmir-logged-out", json::Value(kLoggedOut));
}

int check_account(const AccountContext& ctx, std::string_view key, std::string_view version) {
  const AccountOptions& o = ctx.options();
  if (!o.service_base) return 0;
  http::Options options;
  options.ca_file = o.service_ca;
  options.timeout = o.waits.check_timeout;
  options.cancel = ctx.cancel_flag();
  auto client = http::Client::make(options);
  if (!client) return 0;
  http::Request req;
  // o.device goes in as it stands, unlike the key, and must already be fit for a query.
  req.url = o.service_base() + "/me?key=" + tesmir_map::percent_encode(text::trim(key)) +
            "&v=" + std::string(text::trim(version)) + "&d=" + o.device + "&p=pc";
  auto r = client->send(req);
  return r ? static_cast<int>(r->status) : 0;
}

void logout_request(const AccountContext& ctx, const std::string& token) {
  const AccountOptions& o = ctx.options();
  if (!site_usable(o.site)) return;
  http::Options options;
  options.ca_file = o.site.ca_file;
  options.cancel = ctx.cancel_flag();
  auto client = http::Client::make(options);
  if (!client) return;
  (void)client->send(json_post(o.site.origin + "/wp-json/tsapp/v1/logout",
                               json::Value(json::Object{{"token", json::Value(token)}}), o.waits.logout_timeout));
}

void sign_out(AccountContext& ctx, const Home& home) {
  // std::exchange takes the token and empties the setting in one step, so two sign-outs at once
  // cannot both get it and tell the site twice.
  const std::string token = home.settings->update([](config::Config& c) { return std::exchange(c.libre_key, {}); });
  // Runs on a worker so that a slow site does not hold up the sign-out. The reference to ctx holds
  // because its destructor joins the workers.
  if (!token.empty()) (void)ctx.spawn([&ctx, token] { logout_request(ctx, token); });
  home.settings->update([&](config::Config& c) { save_and_tell(home, c, "the sign-out"); });
  forget_account(home.data_dir);
}

json::Value account_view(const AccountContext& ctx, const Home& home) {
  const bool in = home.settings->with([](const config::Config& c) { return !c.libre_key.empty(); });
  json::Value v = json::Value::object();
  v.set("in", json::Value(in));
  v.set("name", json::Value(in ? stored_account_name(home.data_dir) : std::string()));
  v.set("service", json::Value(site_usable(ctx.options().site).ok()));
  return v;
}

base::Result<NativeAnswer> native_step(const AccountContext& ctx, const std::string& step, const json::Value& fields) {
  const AccountOptions& o = ctx.options();
  if (auto st = site_usable(o.site); !st) return st.error();
  json::Value body = json::Value::object();
  if (const json::Object* f = fields.as_object())
    for (const auto& [name, value] : *f)
      if (value.is_string()) body.set(name, value);
  // Set after the fields, so that the step argument decides even when the fields carry a "step" of
  // their own.
  body.set("step", json::Value(step));

  http::Options options;
  options.ca_file = o.site.ca_file;
  // A redirect comes back as the answer with its 3xx status, so the fields are not sent on to
  // another address.
  options.follow_redirects = false;
  options.user_agent = std::string(kInAppUserAgent);
  options.cancel = ctx.cancel_flag();
  auto client = http::Client::make(options);
  if (!client) return client.error();
  auto r = client->send(json_post(o.site.origin + "/wp-json/tsapp/v1/native", body, o.waits.native_timeout));
  if (!r) return base::Error(std::string(kNoSite));
  return NativeAnswer{static_cast<std::uint16_t>(r->status), body_json(r->body)};
}

StepReply native_step_reply(NativeAnswer answer, std::string_view token_prefix) {
  json::Value body = answer.body.is_object() ? std::move(answer.body) : json::Value::object();
  // The site names the finished conversation in "step" (the next screen); an answer that puts it in "status" is
  // taken the same way.
  const std::string* next = text_member(body, "step");
  const std::string* status_text = text_member(body, "status");
  // The HTTP status and the text must agree: 200 with {"step":"done"} enters here, while 500 with
  // the same body falls through and replies that body with "status" 500.
  if (answer.status == 200 && ((next && *next == "done") || (status_text && *status_text == "done"))) {
    const std::string* token = text_member(body, "token");
    const std::string* name = text_member(body, "name");
    // Built anew instead of from body, so the site's token leaves through out.token and is not
    // part of the reply.
    StepReply out{json::Value::object(), {}};
    if (token && app_token_ok(*token, token_prefix)) {
      out.token = *token;
      out.reply.set("name", json::Value(name ? first_chars(*name, 80) : std::string()));
      out.reply.set("status", json::Value(200));
      out.reply.set("step", json::Value("done"));
    } else {
      out.reply.set("message", json::Value(kNotCompleted));
      out.reply.set("status", json::Value(500));
    }
    return out;
  }
  body.set("status", json::Value(static_cast<std::uint64_t>(answer.status)));
  return {std::move(body), {}};
}

base::Result<json::Value> native_reply(const AccountContext& ctx, const Home& home, const std::string& step,
                                       const json::Value& fields) {
  auto answer = native_step(ctx, step, fields);
  if (!answer) return answer.error();
  StepReply r = native_step_reply(std::move(*answer), ctx.options().site.token_prefix);
  // A non-empty token comes only from the branch that also sets "name" to a text, so neither
  // pointer is null here.
  if (!r.token.empty()) finish_login(home, r.token, *r.reply.find("name")->as_string());
  return std::move(r.reply);
}

base::Result<PsnAccount> find_psn_account(const AccountContext& ctx, const std::string& token,
                                          const std::string& online_id) {
  static const std::string kUnreachable =
      "به سایت تسمیر وصل نشد. اینترنت را بررسی کنید؛ اگر VPN یا پراکسی روشن است، یک بار خاموشش کنید و دوباره امتحان "
      "کنید.";
  const AccountOptions& o = ctx.options();
  if (auto st = site_usable(o.site); !st) return st.error();
  http::Options options;
  options.ca_file = o.site.ca_file;
  options.cancel = ctx.cancel_flag();
  auto client = http::Client::make(options);
  if (!client) return base::Error(kUnreachable);
  http::Request req = json_post(o.site.origin + "/wp-json/tsapp/v1/msg/psn",
                                json::Value(json::Object{{"online_id", json::Value(online_id)}}), o.waits.psn_timeout);
  req.headers.push_back({"X-Tsapp-Token", token});
  auto r = client->send(req);
  if (!r) {
    // A timeout is told apart only by the wording of the client's message. If that wording
    // changes, timeouts get the unreachable text instead of the advice to wait and retry.
    const std::string& why = r.error().message();
    if (why.find("timed out") != std::string::npos || why.find("Timeout") != std::string::npos ||
        why.find("time limit") != std::string::npos)
      return base::Error("جواب سونی دیر آمد (اینترنت شما وصل است). یک دقیقه بعد دوباره «پیدا کردن حساب» را بزنید.");
    return base::Error(kUnreachable);
  }
  const json::Value body = body_json(r->body);
  if (r->status == 401 || r->status == 403)
    return base::Error("ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید.");
  const std::string* raw_id = text_member(body, "account_id");
  const std::string id(raw_id ? text::trim(*raw_id) : std::string_view());
  if (r->status == 200 && !id.empty()) {
    std::string_view digits = id;
    // id is not empty here, so front() is valid. One plus is dropped because from_chars takes
    // none: "+258" becomes "258", while a lone "+" leaves nothing and is refused below.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // digits.empty() stands first to guard front(). The end check refuses trailing text such as
    // "258x", and ec refuses numbers above 18446744073709551615, the largest that fits 64 bits.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+' || ec != std::errc() ||
        end != digits.data() + digits.size())
      return base::Error("شمارهٔ حساب درست نبود.");
    std::uint8_t le[8];
    // Shifts put the lowest byte first whatever the machine's byte order: 258 is 0x0102 and gives
    // 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(n >> (8 * i));
    const std::string* name = text_member(body, "online_id");
    return PsnAccount{name ? *name : online_id, base::base64_encode(std::span<const std::uint8_t>(le, 8))};
  }
  if (const std::string* message = text_member(body, "message")) return base::Error(*message);
  return base::Error("پیدا نشد (کد " + std::to_string(r->status) + ").");
}

MinNotice load_min_notice(const AccountContext& ctx, const std::filesystem::path& data_dir) {
  const AccountOptions& o = ctx.options();
  const std::filesystem::path file = data_dir / "tesmir-min.json";
  json::Value notice;
  bool fresh = false;
  if (o.service_base) {
    http::Options options;
    options.ca_file = o.service_ca;
    options.cancel = ctx.cancel_flag();
    if (auto client = http::Client::make(options)) {
      http::Request req;
      req.url = o.service_base() + "/dl/min.json";
      req.timeout = o.waits.min_timeout;
      // Only a 2xx answer that parses counts as fresh and overwrites the kept file, so an error
      // page or a broken download leaves the last notice in place.
      if (auto r = client->send(req); r && r->status >= 200 && r->status <= 299) {
        if (auto v = json::parse(r->body)) {
          notice = std::move(*v);
          fresh = true;
          (void)config::write_atomic(file, json::to_string(notice));
        }
      }
    }
  }
  if (!fresh) {
    std::string bytes;
    if (!config::read_file(file, bytes))
      if (auto v = json::parse(bytes)) notice = std::move(*v);
  }
  // With no notice from either source the value is still null and both lookups give nullptr, so
  // the result is "0.0.0" with an empty message.
  const std::string* pc = text_member(notice, "pc");
  const std::string* msg = text_member(notice, "msg");
  return MinNotice{pc ? *pc : std::string("0.0.0"), msg ? *msg : std::string()};
}

}  // namespace tesmir
