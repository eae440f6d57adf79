#include "background/loops.h"

#include "text/text.h"

namespace app {

void account_check_loop(const AccountPorts& ports, std::atomic<bool>& check_now, const LoopClock& clock) {
  clock.sleep(kFirstWait);
  auto due = clock.now();
  while (clock.keep_going()) {
    const std::string key = ports.account_key ? ports.account_key() : std::string();
    if (text::trim(key).empty()) {
      check_now.store(false);
    } else if ((check_now.load() || clock.now() >= due) && ports.check_account) {
      const bool asked = check_now.exchange(false);
      int status = ports.check_account(key);
      if (status == 403 && !asked) {
        clock.sleep(kAccountRecheck);
        status = ports.check_account(key);
      }
      if (status == 403 && ports.account_key() == key && ports.forget_invalid_login) ports.forget_invalid_login();
      due = clock.now() + kAccountPeriod;
    }
    clock.sleep(kAccountPoll);
  }
}

void client_update_loop(const std::function<void()>& update_client, const LoopClock& clock) {
  while (clock.keep_going()) {
    clock.sleep(kFirstWait);
    if (update_client) update_client();
    clock.sleep(kClientUpdateRest);
  }
}

void offline_seen_upload_loop(const OfflineSeenPorts& ports, std::atomic<bool>& upload_now, const LoopClock& clock) {
  std::uint64_t minute = 0;
  while (clock.keep_going()) {
    clock.sleep(kMinute);
    ++minute;
    const bool asked = upload_now.exchange(false);
    if ((asked || minute % 10 == 1) && ports.upload) {
      ports.upload(ports.account_key ? ports.account_key() : std::string());
    }
    if (ports.save) ports.save();
  }
}

}  // namespace app
