// Tests with one CA for a whole suite; and with the console peer behind the fake services: a fresh peer and log per test,
// and the check that the account's token shows in no log line.
#pragma once

#include "remote_util.h"
#include "support/http_server/server.h"
#include "support/psn/console_peer.h"
#include "support/psn/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace remote_test {

inline constexpr char kToken[] = "tok-3f9c2b7d41e8";

// One test CA for every test of a suite.
class CaSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("hp-ca-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    ca_.emplace(dir_);
  }
  static void TearDownTestSuite() {
    ca_.reset();
    std::filesystem::remove_all(dir_);
  }
  static inline std::filesystem::path dir_;
  static inline std::optional<test_support::TestCa> ca_;
};

class PeerTest : public CaSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ok);
    rovend_lib_init();
    rovend_aia_blob_reset();
    peer_.emplace(*ca_);
    ASSERT_TRUE(peer_->ok());
    psn_fake::use_services(peer_->web(), peer_->ca_file());
  }
  void TearDown() override {
    session_.reset();
    peer_.reset();
    psn_fake::clear_services();
    EXPECT_EQ(log_.text().find(kToken), std::string::npos) << "the access token was logged";
  }

  // A session on the peer with short waits.
  rovend_holepunch_session_t *session() {
    if (!session_) {
      session_ = make_session(&log_.log, kToken);
      quick_timings(session_.get());
      session_->timings.websocket_open_wait_ms = 5000;
      session_->timings.join_wait_ms = 5000;
      session_->timings.deletion_wait_ms = 2000;
    }
    return session_.get();
  }
  // Ends the session now (fini).
  void end_session() { session_.reset(); }

  std::optional<psn_fake::ConsolePeer> peer_;
  test_support::LogCapture log_;
  Session session_;
};

}  // namespace remote_test
