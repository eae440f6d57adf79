#include "rovend/holepunch_binding.h"

#include "rovend/holepunch.h"

#ifndef QV_PSN_WEB_API_HOST
#define QV_PSN_WEB_API_HOST ""
#endif
#ifndef QV_PSN_PUSH_LOOKUP_HOST
#define QV_PSN_PUSH_LOOKUP_HOST ""
#endif
#ifndef QV_PSN_ACCOUNT_HOST
#define QV_PSN_ACCOUNT_HOST ""
#endif

namespace {

rovend_holepunch_session Lib(HolepunchSession session) { return static_cast<rovend_holepunch_session>(session); }

RovendHolepunchPortType LibPort(HolepunchPortType port) {
  return port == HolepunchPortType::Data ? ROVEND_HOLEPUNCH_PORT_TYPE_DATA : ROVEND_HOLEPUNCH_PORT_TYPE_CTRL;
}

class LibraryCalls final : public HolepunchCalls {
 public:
  HolepunchSession SessionInit(const QByteArray& token, rovend_log_t* log) override {
    return rovend_holepunch_session_init(token.constData(), log);
  }
  void ForcePortGuessing(HolepunchSession session, bool enabled) override {
    rovend_holepunch_session_force_port_guessing(Lib(session), enabled);
  }
  void SetPortGuessingPorts(HolepunchSession session, int count) override {
    rovend_holepunch_session_set_port_guessing_ports(Lib(session), count);
  }
  void SetPortGuessingSocks(HolepunchSession session, int count) override {
    rovend_holepunch_session_set_port_guessing_socks(Lib(session), count);
  }
  RovendErrorCode UpnpDiscover(HolepunchSession session) override {
    return rovend_holepunch_upnp_discover(Lib(session));
  }
  RovendErrorCode SessionCreate(HolepunchSession session) override {
    return rovend_holepunch_session_create(Lib(session));
  }
  // The library prepares the offer of whichever punch comes next, so the port needs no passing on.
  RovendErrorCode CreateOffer(HolepunchSession session, HolepunchPortType) override {
    return holepunch_session_create_offer(Lib(session));
  }
  RovendErrorCode SessionStart(HolepunchSession session, const uint8_t* device_uid, int console_type) override {
    return rovend_holepunch_session_start(
        Lib(session), device_uid,
        console_type == 1 ? ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5 : ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4);
  }
  RovendErrorCode PunchHole(HolepunchSession session, HolepunchPortType port) override {
    return rovend_holepunch_session_punch_hole(Lib(session), LibPort(port));
  }
  void MainThreadCancel(HolepunchSession session, bool stop_notifications) override {
    rovend_holepunch_main_thread_cancel(Lib(session), stop_notifications);
  }
  void SessionFini(HolepunchSession session) override { rovend_holepunch_session_fini(Lib(session)); }
};

}  // namespace

HolepunchCalls* LibraryHolepunchCalls() {
  static LibraryCalls calls;
  return &calls;
}

void BindProgramHolepunch() {
  // Hosts the build leaves empty stay the library's own (empty: the steps that need them fail before sending).
  static constexpr const char* kWebApi = QV_PSN_WEB_API_HOST;
  static constexpr const char* kPushLookup = QV_PSN_PUSH_LOOKUP_HOST;
  static constexpr const char* kAccount = QV_PSN_ACCOUNT_HOST;
  if (kWebApi[0] != '\0' || kPushLookup[0] != '\0' || kAccount[0] != '\0') {
    const rovend_psn_services_t services{kWebApi, kPushLookup, kAccount, nullptr, nullptr};
    rovend_psn_services_set(&services);
  }
  SetHolepunchCalls(LibraryHolepunchCalls());
}
