// The notification thread, waits, cancels and early acknowledgements at once (also run under ThreadSanitizer).
#include "remote_util.h"
#include "support/http_server/server.h"
#include "support/psn/push_server.h"
#include "support/psn/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace remote_test;
using namespace std::chrono_literals;

// Puts one session's notification queue under load from several threads at once and checks that it
// survives. A feeder sends offers and member notifications through a local push server, two
// waiting threads take them out of the session's queue, and a fourth thread keeps cancelling the
// waits. The websocket must be open before these threads start. Once enough of both kinds have
// been taken, the threads are joined, the channel is stopped, and the queue's links are checked
// under its mutex.
TEST(HolepunchRace, ChannelWaitsCancelsAndAcknowledgementsAtOnce) {
  rovend_lib_init();
  auto dir = std::filesystem::temp_directory_path() / ("hp-race-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  test_support::ScriptedServer web(ca);
  web.reply({.status = 204});
  psn_fake::use_services(web, ca.ca_pem.string());
  psn_fake::PushServer push({.cert_chain = ca.server_pem, .key = ca.server_key});
  ASSERT_TRUE(push.ok());

  test_support::LogCapture log(ROVEND_LOG_ERROR | ROVEND_LOG_WARNING | ROVEND_LOG_INFO);
  Session s = make_session(&log.log);
  quick_timings(s.get());
  // Must come after quick_timings, which sets these two fields to 5000 and 2000.
  s->timings.ping_interval_ms = 20;
  s->timings.session_message_wait_ms = 50;
  strcpy(s->session_id, "race-session");
  s->ws_fqdn = strdup(push.server_name().c_str());
  set_state_bits(s.get(), ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED);
  ASSERT_EQ(holepunch_websocket_start(s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(push.wait_open());

  std::atomic<bool> done{false};
  std::atomic<int> offers_taken{0}, members_taken{0};
  std::thread feeder([&] {
    for (int i = 0; !done; i++) {
      push.send_text(psn_fake::session_message_notification(
          R"({"action":"OFFER","reqId":)" + std::to_string(i % 1000) + R"(,"error":0,"connRequest":{}})"));
      push.send_text(psn_fake::notification("psn:sessionManager:sys:rps:members:created"));
      std::this_thread::sleep_for(2ms);
    }
  });
  std::thread offers([&] {
    while (!done) {
      rovend_holepunch_session_message_t *m = nullptr;
      if (wait_for_session_message(s.get(), &m, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER) == ROVEND_ERR_SUCCESS) {
        // the punching step's own message goes out beside the channel's acknowledgements
        rovend_holepunch_session_message_t accept{};
        accept.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT;
        accept.req_id = m->req_id;
        // Tested before the count goes up, so the first offer sends, then those taken at counts 8,
        // 16 and so on.
        if (offers_taken % 8 == 0) http_send_session_message(s.get(), &accept, true);
        // Has to precede the free, because the notification pointer is read out of m.
        clear_notification(s.get(), m->notification);
        rovend_holepunch_session_message_free(m);
        offers_taken++;
      }
    }
  });
  std::thread members([&] {
    while (!done) {
      rovend_holepunch_notification_t *n = nullptr;
      if (wait_for_notification(s.get(), ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED, 50, &n) ==
          ROVEND_ERR_SUCCESS) {
        clear_notification(s.get(), n);
        members_taken++;
      }
    }
  });
  std::thread canceler([&] {
    while (!done) {
      // Shorter than the 50 ms waits, so a cancel can land while a wait is still pending.
      std::this_thread::sleep_for(15ms);
      rovend_holepunch_main_thread_cancel(s.get(), false);
    }
  });
  auto stop_threads = [&] {
    done = true;
    // Runs twice in a passing test, once by call and once from Joiner; joinable() skips threads
    // already joined, where a second join would throw.
    for (std::thread *t : {&feeder, &offers, &members, &canceler})
      if (t->joinable()) t->join();
  };
  // Declared after the threads, so it is destroyed before them; destroying a std::thread that is
  // still joinable would terminate the process.
  struct Joiner {
    decltype(stop_threads) &stop;
    ~Joiner() { stop(); }  // also when a check below ends the test early
  } joiner{stop_threads};

  ASSERT_TRUE(eventually([&] { return offers_taken >= 20 && members_taken >= 20; }, 20s)) << log.text();
  stop_threads();
  EXPECT_TRUE(ws_open_of(s.get()));
  rovend_holepunch_main_thread_cancel(s.get(), true);
  holepunch_websocket_stop(s.get());
  EXPECT_FALSE(ws_open_of(s.get()));
  EXPECT_GT(web.request_count(), 20u);  // the channel's acknowledgements and the step's own messages

  // the queue is still a well-formed list
  rovend_mutex_lock(&s->notif_mutex);
  rovend_holepunch_notification_t *last = nullptr;
  // An empty queue passes only if the tail is null too, since last then stays null.
  for (auto *n = s->notif_head; n; n = n->next) last = n;
  EXPECT_EQ(last, s->notif_tail);
  rovend_mutex_unlock(&s->notif_mutex);
  s.reset();
  psn_fake::clear_services();
  std::filesystem::remove_all(dir);
}
