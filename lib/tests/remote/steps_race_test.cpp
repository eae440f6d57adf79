// Creating and starting a session while another thread cancels, and ending it while the notification thread is busy
// (also run under ThreadSanitizer).
#include "peer_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace remote_test;
using namespace std::chrono_literals;

// Outside an unnamed namespace: the test classes that derive from it are not in one.
class StepsRace : public PeerTest {};

TEST_F(StepsRace, CreateAndStartWaitWhileAnotherThreadCancels) {
  peer_->configure([](psn_fake::ConsolePeerOptions &o) { o.join = false; });  // the start waits until canceled
  std::mt19937 rng(7);
  int created = 0, canceled_creates = 0;
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    rovend_holepunch_session_t *s = session();
    std::atomic<bool> waiting{false};
    int delay_ms = static_cast<int>(rng() % 40);
    std::thread canceler([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      rovend_holepunch_main_thread_cancel(s, false);
      while (!waiting) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms / 4));
      rovend_holepunch_main_thread_cancel(s, round % 2 == 0);
    });
    RovendErrorCode err = rovend_holepunch_session_create(s);
    if (err == ROVEND_ERR_SUCCESS) {
      created++;
      waiting = true;
      uint8_t duid[32] = {};
      err = rovend_holepunch_session_start(s, duid, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5);
      EXPECT_EQ(err, ROVEND_ERR_CANCELED) << log_.text();
    } else {
      canceled_creates++;
      waiting = true;
      EXPECT_EQ(err, ROVEND_ERR_CANCELED) << log_.text();
    }
    canceler.join();
    end_session();
  }
  EXPECT_EQ(created + canceled_creates, 8);
}

TEST_F(StepsRace, EndRacesTheNotificationThread) {
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(rovend_holepunch_session_create(session()), ROVEND_ERR_SUCCESS) << log_.text();
    session()->timings.deletion_wait_ms = 100;
    std::atomic<bool> done{false};
    std::thread flood([&] {
      for (int i = 0; !done; i++) {
        peer_->push().send_text(psn_fake::ConsolePeer::member_created(std::string(64, 'b')));
        peer_->send_message(R"({"action":"OFFER","reqId":)" + std::to_string(i % 100) +
                            R"(,"error":0,"connRequest":{}})");
        std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    end_session();
    done = true;
    flood.join();
  }
}
