#include "xbox/xbox_native/sign_in.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "xbox/home/api.h"
#include "xbox/home/console.h"
#include "http/client.h"
#include "json/codec.h"
#include "json/record.h"
#include "xbox/lib/request.h"
#include "text/text.h"

namespace xbox_native {

// How a wait between two polls ended (outside the unnamed namespace: the poll task's frame holds one).
enum class Slept : std::uint8_t { Whole, CutShort, NoThread };

namespace {

constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::uint64_t kDefaultLifetime = 900;
constexpr std::uint64_t kLongestInterval = 30;
constexpr auto kSlowDownStep = std::chrono::seconds(5);

// The device-code answer.
struct CodeAnswer {
  std::string device_code;
  std::string user_code;
  std::optional<std::string> verification_uri;
  std::optional<std::uint64_t> interval;
  std::optional<std::uint64_t> expires_in;
};

const json::Record<CodeAnswer>& json_record(const CodeAnswer*) {
  static const json::Record<CodeAnswer> r = json::Record<CodeAnswer>("CodeAnswer")
                                                .field("device_code", &CodeAnswer::device_code, json::required)
                                                .field("user_code", &CodeAnswer::user_code, json::required)
                                                .field("verification_uri", &CodeAnswer::verification_uri)
                                                .field("interval", &CodeAnswer::interval)
                                                .field("expires_in", &CodeAnswer::expires_in);
  return r;
}

// The instant `seconds` after `now`, held at the clock's end.
xbox::Instant after(xbox::Instant now, std::uint64_t seconds) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(xbox::Instant::max() - now).count();
  if (room <= 0) return now;
  return now + std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, room)));
}

http::Request form_post(const std::string& url, const xbox::lib::FormPairs& pairs) {
  http::Request req = xbox::lib::request("POST", url);
  req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  req.body = xbox::lib::form_urlencode(pairs);
  return req;
}

// Whether `host` is one of the trusted account hosts: the first domain itself, or a name below any of them.
bool trusted_host(std::string_view host, const std::vector<std::string>& domains) {
  const std::string h = text::ascii_lower(host);
  for (std::size_t i = 0; i < domains.size(); i++) {
    const std::string d = text::ascii_lower(domains[i]);
    if (d.empty()) continue;
    if (i == 0 && h == d) return true;
    if (h.size() > d.size() + 1 && h.ends_with(d) && h[h.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

// Sleeps `d` on the context's clock on a thread of its own (started by `start`); co_await says how it ended.
auto sleep_between_polls(shell::Runtime& runtime, const XboxState& state, std::uint64_t generation,
                         std::chrono::seconds d, const xbox::transport::StartThread& start) {
  return shell::answer_of<Slept>(
      runtime,
      [clock = state.context()->clock, stop = state.sleep_token(generation), d,
       start](std::function<void(Slept)> done) {
        if (!start([clock, stop, d, done] { done(clock.wait(d, stop) ? Slept::Whole : Slept::CutShort); })) {
          done(Slept::NoThread);
        }
      },
      Slept::CutShort);
}

}  // namespace

xbox::Result<CodeGrant> request_code(const XboxState& state) {
  const xbox::Context& ctx = *state.context();
  if (auto missing = xbox::require(ctx.services.account_address, "account_address")) return *missing;
  auto client = xbox::lib::new_http_client(ctx);
  if (!client) return std::move(client).error();
  auto text = xbox::lib::send_json(
      *client,
      form_post(ctx.services.account_address + "/devicecode",
                {{"client_id", ctx.services.client_id}, {"scope", std::string(xbox::auth::kAccountScope)}}),
      {});
  if (!text) return std::move(text).error();
  auto answer = json::from_text<CodeAnswer>(*text);
  if (!answer) return xbox::lib::unexpected_answer(answer.error());
  CodeGrant g;
  g.device_code = std::move(answer->device_code);
  g.progress.user_code = std::move(answer->user_code);
  g.progress.verification_uri = answer->verification_uri.value_or(ctx.services.device_login_page);
  g.progress.expires = after(ctx.clock.now(), answer->expires_in.value_or(kDefaultLifetime));
  const std::uint64_t interval = answer->interval.value_or(kDefaultInterval);
  g.interval = std::chrono::seconds(std::clamp<std::uint64_t>(interval, 1, kLongestInterval));
  return g;
}

xbox::auth::PollOutcome poll_once(const XboxState& state, const std::string& device_code, xbox::Instant expires) {
  using xbox::auth::PollOutcome;
  const xbox::Context& ctx = *state.context();
  PollOutcome out;
  if (ctx.clock.now() >= expires) {
    out.kind = PollOutcome::Kind::Failed;
    out.error = "expired_token";
    return out;
  }
  auto client = xbox::lib::new_http_client(ctx);
  if (!client) return out;
  auto text = xbox::lib::send_json(*client,
                                   form_post(ctx.services.account_address + "/token",
                                             {{"grant_type", std::string(kDeviceCodeGrant)},
                                              {"client_id", ctx.services.client_id},
                                              {"device_code", device_code}}),
                                   {});
  if (!text) {
    const xbox::XboxError& e = text.error();
    if (e.is(xbox::XboxError::Kind::Http)) return xbox::auth::parse_device_poll_error(e.status, e.body);
    return out;  // the network: try again at the next pass
  }
  auto answer = xbox::auth::read_token_answer(*text);
  if (!answer) return out;
  out.kind = PollOutcome::Kind::Done;
  out.token = xbox::auth::Token::from_answer(*answer, std::string(), ctx.clock.now());
  return out;
}

std::string refusal_text(std::string_view error) {
  if (error == "authorization_declined") return "The sign-in was declined.";
  if (error == "expired_token") return "The code expired. Get a new one.";
  return "Microsoft refused the sign-in (" + std::string(error) + ").";
}

bool finish_sign_in(XboxState& state, std::uint64_t generation, xbox::auth::Token token) {
  if (!state.is_current(generation)) return false;
  auto auth = state.handle_from_token(std::move(token));
  auto xsts = xbox::auth::refresh_xbox_tokens(*auth, state.context()->services.web_api_relying_party);
  std::string gamertag = xsts ? xsts->gamertag : std::string();
  // The handle's own token: a grant on the way (not installed yet, so its listener kept nothing) may have rotated it.
  std::string refresh = auth->token().refresh_token;
  return state.complete(generation, std::move(auth), std::move(refresh), std::move(gamertag));
}

shell::CommandTask device_code_sign_in(shell::Runtime& runtime, std::shared_ptr<XboxState> state,
                                       std::uint64_t generation, std::string device_code,
                                       std::chrono::seconds interval, xbox::Instant expires,
                                       xbox::transport::StartThread start) {
  using xbox::auth::PollOutcome;
  if (!start) start = xbox::transport::start_detached;
  for (;;) {
    auto wait = sleep_between_polls(runtime, *state, generation, interval, start);
    const Slept slept = co_await wait;
    if (!state->is_current(generation)) break;
    if (slept == Slept::NoThread) {
      // No thread for the wait: the sign-in ends with the reason shown instead of the program ending.
      state->refuse(generation, std::string(kNoThreadText));
      break;
    }
    auto poll = shell::blocking(runtime, [state, device_code, expires] {
      return poll_once(*state, device_code, expires);
    });
    auto outcome = co_await poll;
    if (!outcome) continue;  // the pool failed the step: try again
    if (outcome->kind == PollOutcome::Kind::Pending) continue;
    if (outcome->kind == PollOutcome::Kind::SlowDown) {
      interval += kSlowDownStep;
      continue;
    }
    if (outcome->kind == PollOutcome::Kind::Failed) {
      state->refuse(generation, refusal_text(outcome->error));
      break;
    }
    auto finish = shell::blocking(runtime, [state, generation, token = std::move(*outcome->token)]() mutable {
      return finish_sign_in(*state, generation, std::move(token));
    });
    (void)co_await finish;
    break;
  }
  state->ports().poll_ended(generation);
}

std::string code_failure_text(const XboxState& state, const xbox::XboxError& e) {
  const xbox::Context& ctx = *state.context();
  if (ctx.services.account_address.empty() || http::url_host(ctx.services.account_address).ends_with(".invalid"))
    return kNoXboxSignIn;
  // An answer, but no code in it: a refusal as much as an error status is.
  if (e.is(xbox::XboxError::Kind::Http) || e.text().starts_with("unexpected answer")) return kXboxSignInRefused;
  return kXboxSignInUnreachable;
}

shell::CommandTask start_sign_in(shell::Call call, std::shared_ptr<XboxState> state) {
  const std::uint64_t generation = state->next_sign_in();
  auto ask = shell::blocking(call.runtime(), [state]() -> base::Result<CodeGrant> {
    auto g = request_code(*state);
    if (!g) {
      // The panel gets a phrase of the dictionaries; the service's or the transport's own words go to the log.
      const std::string raw = g.error().text();
      if (state->ports().log_line) state->ports().log_line("Xbox sign-in: " + raw);
      return base::Error(code_failure_text(*state, g.error()), raw);
    }
    return std::move(*g);
  });
  auto grant = co_await ask;
  if (!grant) co_return call.reject(grant.error().message());
  const xbox::Instant expires = grant->progress.expires;
  if (state->store_progress(generation, std::move(grant->progress))) {
    device_code_sign_in(call.runtime(), state, generation, std::move(grant->device_code), grant->interval, expires)
        .start(call.runtime());
  }
  call.reply(state->status());
}

std::string link_page_address(const XboxState& state) {
  const xbox::ServiceSettings& s = state.context()->services;
  const auto p = state.progress();
  if (!p) return s.device_login_page;
  const std::string& uri = p->verification_uri;
  if (text::ascii_lower(uri.substr(0, 8)) == "https://" && trusted_host(http::url_host(uri), s.trusted_account_domains)) {
    return uri;
  }
  return s.device_login_page;
}

base::Status open_link_page(XboxState& state) {
  const std::string address = link_page_address(state);
  if (auto st = state.ports().open(address); !st) return base::Error("could not open " + address);
  return {};
}

base::Result<std::string> list_consoles(XboxState& state) {
  auto auth = state.api();
  if (!auth) return base::Error("Sign in first.");
  const auto& ctx = state.context();
  auto consoles = [&]() -> xbox::Result<std::vector<xbox::home::HomeConsole>> {
    auto xsts = xbox::auth::refresh_xbox_tokens(*auth, ctx->services.stream_relying_party);
    if (!xsts) return std::move(xsts).error();
    auto client = xbox::lib::new_http_client(*ctx);
    if (!client) return std::move(client).error();
    auto login = xbox::auth::stream_login(*client, *ctx, xsts->token);
    if (!login) return std::move(login).error();
    auto api = xbox::home::HomeApi::make(ctx, std::move(*login), 1080);
    if (!api) return std::move(api).error();
    return xbox::home::list_consoles(*api);
  }();
  if (consoles) return xbox::home::console_list_to_json(*consoles);
  if (consoles.error().is(xbox::XboxError::Kind::NotSignedIn)) {
    state.drop_tokens();
    return base::Error("Signed out of Microsoft. Sign in again in Source.");
  }
  return base::Error(consoles.error().text());
}

}  // namespace xbox_native
