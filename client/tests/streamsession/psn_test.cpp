// The internet set-up over a scripted holepunch: the device id from its text, each step of the connection set-up and
// its failure, cancelling from another thread, and what an internet session's construction checks and releases.
#include "fixture.h"
#include "rovend/holepunch.h"
#include "support/log_capture.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using stream_test::SessionTest;

// A holepunch whose steps answer as scripted; PunchHole can be made to wait until cancelled.
class ScriptedHolepunch : public HolepunchCalls {
 public:
  HolepunchSession SessionInit(const QByteArray& t, rovend_log_t* log) override {
    std::lock_guard<std::mutex> lock(m);
    token = t;
    if (library_session) return rovend_holepunch_session_init(t.constData(), log);
    return fail_init ? nullptr : &dummy;
  }
  void ForcePortGuessing(HolepunchSession, bool enabled) override { guessing = enabled; }
  void SetPortGuessingPorts(HolepunchSession, int count) override { ports = count; }
  void SetPortGuessingSocks(HolepunchSession, int count) override { socks = count; }
  RovendErrorCode UpnpDiscover(HolepunchSession) override { return Step("upnp"); }
  RovendErrorCode SessionCreate(HolepunchSession) override { return Step("create"); }
  RovendErrorCode CreateOffer(HolepunchSession, HolepunchPortType port) override {
    offer_ctrl = port == HolepunchPortType::Ctrl;
    return Step("offer");
  }
  RovendErrorCode SessionStart(HolepunchSession, const uint8_t* uid, int type) override {
    device_uid.assign(uid, uid + 32);
    console_type = type;
    return Step("start");
  }
  RovendErrorCode PunchHole(HolepunchSession, HolepunchPortType) override {
    if (wait_in_punch) {
      std::unique_lock<std::mutex> lock(m);
      punching = true;
      cv.notify_all();
      cv.wait(lock, [this] { return cancels > 0; });
      // still using the session for a moment after the cancel
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lock.lock();
      finis_at_punch_return = finis;
      return ROVEND_ERR_CANCELED;
    }
    return Step("punch");
  }
  void MainThreadCancel(HolepunchSession, bool stop) override {
    std::lock_guard<std::mutex> lock(m);
    cancels++;
    stop_flags.push_back(stop);
    cv.notify_all();
  }
  void SessionFini(HolepunchSession) override {
    std::lock_guard<std::mutex> lock(m);
    finis++;
  }

  RovendErrorCode Step(const std::string& name) {
    std::lock_guard<std::mutex> lock(m);
    steps.push_back(name);
    return name == fail_at ? fail_code : ROVEND_ERR_SUCCESS;
  }

  std::mutex m;
  std::condition_variable cv;
  int dummy = 0;
  bool fail_init = false;
  bool library_session = false;  // hand out a real library holepunch session
  std::string fail_at;
  RovendErrorCode fail_code = ROVEND_ERR_NETWORK;
  bool wait_in_punch = false;
  bool punching = false;
  QByteArray token;
  bool guessing = false;
  int ports = 0, socks = 0;
  bool offer_ctrl = false;
  std::vector<uint8_t> device_uid;
  int console_type = -1;
  std::vector<std::string> steps;
  int cancels = 0;
  std::vector<bool> stop_flags;
  int finis = 0;
  int finis_at_punch_return = -1;
};

std::vector<uint8_t> Padded(std::vector<uint8_t> head) {
  head.resize(32, 0);
  return head;
}

TEST(Duid, TextToTheThirtyTwoBytes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"0A1b2C3d4E5f", Padded({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})},
      {"0A1g", Padded({0x0a})},
      {"0A1b2", Padded({})},
      {"", Padded({})},
      {"zz11", Padded({})},
  };
  for (const Case& c : cases) {
    const auto bytes = DuidToBytes(c.text);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes) << c.text;
  }
  // a console's 64 digits fill all 32 bytes; longer text stops there
  const QString full = QString("ff").repeated(33);
  const auto bytes = DuidToBytes(full);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::vector<uint8_t>(32, 0xff));
}

TEST(PsnConnection, EachFailingStepReturnsItsCodeAfterItsLine) {
  struct Case {
    const char* step;
    const char* line;
    size_t steps_run;
  };
  const Case cases[] = {
      {"upnp", "!! Failed to run upnp discover", 1},
      {"create", "!! Failed to create session", 2},
      {"offer", "!! Failed to create offer msg for ctrl connection", 3},
      {"start", "!! Failed to start session", 4},
      {"punch", "!! Failed to punch hole for control connection.", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ScriptedHolepunch hp;
    hp.fail_at = c.step;
    hp.fail_code = ROVEND_ERR_TIMEOUT;
    test_support::LogCapture log;
    PsnConnection psn(&hp, &log.log, true, 75, 250);
    ASSERT_EQ(psn.Initiate("token"), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(psn.Connect("0A1b", true), ROVEND_ERR_TIMEOUT);
    EXPECT_EQ(hp.steps.size(), c.steps_run);
    EXPECT_TRUE(log.has(c.line)) << log.text();
    EXPECT_FALSE(log.has(">> Punched hole for control connection!"));
  }
}

TEST(PsnConnection, SuccessfulSetUpAndItsInputs) {
  for (bool ps5 : {true, false}) {
    ScriptedHolepunch hp;
    test_support::LogCapture log;
    {
      PsnConnection psn(&hp, &log.log, true, 75, 250);
      ASSERT_EQ(psn.Initiate("the-token"), ROVEND_ERR_SUCCESS);
      EXPECT_EQ(hp.token, "the-token");
      EXPECT_TRUE(hp.guessing);
      EXPECT_EQ(hp.ports, 75);
      EXPECT_EQ(hp.socks, 250);
      EXPECT_EQ(psn.Connect("0A1b2C", ps5), ROVEND_ERR_SUCCESS);
    }
    EXPECT_EQ(hp.steps, (std::vector<std::string>{"upnp", "create", "offer", "start", "punch"}));
    EXPECT_TRUE(hp.offer_ctrl);
    EXPECT_EQ(hp.device_uid, Padded({0x0a, 0x1b, 0x2c}));
    EXPECT_EQ(hp.console_type, ps5 ? 1 : 0);
    EXPECT_EQ(log.has("Duid: 0A1b2C"), ps5);
    int last = -1;
    for (const char* line : {">> Created session", ">> Created offer msg for ctrl connection", ">> Started session",
                             ">> Punched hole for control connection!"}) {
      EXPECT_GT(log.index_of(line), last) << line;
      last = log.index_of(line);
    }
    EXPECT_EQ(hp.finis, 1) << "never handed to a library session: freed with the connection";
  }
}

TEST(PsnConnection, CancelFromTheGuiThreadEndsTheWait) {
  ScriptedHolepunch hp;
  hp.wait_in_punch = true;
  test_support::LogCapture log;
  PsnConnection psn(&hp, &log.log, false, 1, 1);
  ASSERT_EQ(psn.Initiate("t"), ROVEND_ERR_SUCCESS);
  RovendErrorCode result = ROVEND_ERR_SUCCESS;
  std::thread worker([&] { result = psn.Connect("00", true); });
  {
    std::unique_lock<std::mutex> lock(hp.m);
    ASSERT_TRUE(hp.cv.wait_for(lock, std::chrono::seconds(10), [&] { return hp.punching; }));
  }
  psn.Cancel(false);
  worker.join();
  EXPECT_EQ(result, ROVEND_ERR_CANCELED);
  EXPECT_EQ(hp.stop_flags, std::vector<bool>{false});
  EXPECT_TRUE(log.has("!! Failed to punch hole for control connection."));
}

TEST(PsnConnection, DestructionCancelsARunningSetUpAndWaitsBeforeFreeing) {
  ScriptedHolepunch hp;
  hp.wait_in_punch = true;
  test_support::LogCapture log;
  auto psn = std::make_unique<PsnConnection>(&hp, &log.log, false, 1, 1);
  ASSERT_EQ(psn->Initiate("t"), ROVEND_ERR_SUCCESS);
  std::thread worker([&] { psn->Connect("00", true); });
  {
    std::unique_lock<std::mutex> lock(hp.m);
    ASSERT_TRUE(hp.cv.wait_for(lock, std::chrono::seconds(10), [&] { return hp.punching; }));
  }
  psn.reset();
  worker.join();
  EXPECT_EQ(hp.finis_at_punch_return, 0) << "the holepunch session was freed while the set-up still used it";
  EXPECT_EQ(hp.finis, 1);
  EXPECT_EQ(hp.stop_flags, std::vector<bool>{true});
}

class InternetSession : public SessionTest {};

TEST_F(InternetSession, ConstructionChecksTheAccountIdAndReleasesTheHolepunchSession) {
  const QString duid = QString("0a").repeated(32);
  struct Case {
    QByteArray account;
    QByteArray regist_key;
    std::string message;
  };
  const Case cases[] = {
      {QByteArray(9, '\x01'), QByteArray(16, 'k'), "The PSN Account-ID must be exactly 8 bytes encoded as base64."},
      {QByteArray(7, '\x01'), QByteArray(16, 'k'), "The PSN Account-ID must be exactly 8 bytes encoded as base64."},
      // the regist key is not checked for an internet session: the library takes the session, and with it the
      // holepunch session, which it frees with its own (a library one here, as the program's calls make)
      {QByteArray(8, '\x01'), QByteArray(15, 'k'), ""},
  };
  for (const Case& c : cases) {
    ScriptedHolepunch hp;
    hp.library_session = c.message.empty();
    settings->SetPsnAccountId(QString::fromLatin1(c.account.toBase64()));
    StreamSessionConnectInfo info = Info("192.168.1.20", ROVEND_TARGET_PS5_1, duid);
    info.regist_key = c.regist_key;
    info.psn_token = "access-token";
    StreamSessionEnv env;
    env.holepunch = &hp;
    try {
      StreamSession session(info, nullptr, env);
      EXPECT_TRUE(c.message.empty()) << "built";
    } catch (const RovendException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(hp.token, "access-token");
    EXPECT_EQ(hp.finis, c.message.empty() ? 0 : 1) << c.message;
  }
}

TEST_F(InternetSession, WithoutHolepunchCallsTheConnectionFails) {
  settings->SetPsnAccountId(QString::fromLatin1(QByteArray(8, '\x01').toBase64()));
  SetHolepunchCalls(nullptr);
  try {
    StreamSession session(Info("192.168.1.20", ROVEND_TARGET_PS5_1, "0a0b"));
    ADD_FAILURE() << "built";
  } catch (const RovendException& e) {
    EXPECT_STREQ(e.what(), "Psn Connection Failed Memory error");
  }
  EXPECT_NE(LogText().find("!! Failed to initialize session"), std::string::npos);
}

}  // namespace
