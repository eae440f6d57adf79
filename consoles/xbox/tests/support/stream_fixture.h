// One Xbox stream on the scripted services and the scripted peer, on the script clock: a console "F1" that is awake,
// its session "/rA/v5/sessions/home/S1" with a keep-alive of 60 s, an SDP answer "v=0 answer" and no remote
// candidates, keep-alives and the DELETE answered, the access key "KEY-1".
//
//   test_support::StreamFixture f;
//   f.fake.script("GET " + f.path("/sdp"), {...});   // another answer
//   f.make_record();
//   xbox::transport::run_stream(f.shared, *f.shared->pad_sender, f.factory, f.workers);
#pragma once

#include <memory>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "support/fake_peer.h"
#include "support/fake_services.h"
#include "support/fake_sink.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace test_support {

// {"exchangeResponse": content} as the exchange poll reads it.
inline std::string exchange_of(const std::string& content) {
  json::Value v = json::Value::object();
  v.set("exchangeResponse", content);
  return json::to_string(v);
}

struct StreamFixture {
  std::shared_ptr<ScriptClock> clock = std::make_shared<ScriptClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(clock->clock());
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<xbox::transport::XboxStreamShared> shared;
  std::shared_ptr<xbox::transport::Workers> workers = std::make_shared<xbox::transport::Workers>();
  FakePeerFactory factory;

  StreamFixture() {
    ctx->services.access_key = "KEY-1";
    fake.script_session_start(60);
    fake.script("POST " + path("/sdp"), {{.status = 202}});
    fake.script("GET " + path("/sdp"), {{.body = exchange_of(R"({"sdp":"v=0 answer","status":"success"})")}});
    fake.script("POST " + path("/ice"), {{.status = 202}});
    fake.script("GET " + path("/ice"), {{.body = exchange_of("[]")}});
    fake.script("POST " + path("/keepalive"), {{.status = 200}});
    fake.script("DELETE " + path(""), {{.status = 200}});
  }
  // The session's path at the fake with `tail` behind it.
  static std::string path(const std::string& tail) { return "/rA/v5/sessions/home/S1" + tail; }
  // The record, made once the test has set the context up.
  void make_record() {
    if (shared) return;
    auto auth = xbox::auth::XboxAuth::from_refresh_token(ctx, kRefreshMarker, nullptr);
    shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", auth, sink, clock->clock());
  }
};

}  // namespace test_support
