#include "streamsession/psnconnection.h"

namespace {

HolepunchCalls* bound_calls = nullptr;

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

HolepunchCalls* GetHolepunchCalls() { return bound_calls; }
void SetHolepunchCalls(HolepunchCalls* calls) { bound_calls = calls; }

std::array<uint8_t, 32> DuidToBytes(const QString& duid) {
  std::array<uint8_t, 32> out{};
  if (duid.size() % 2 != 0) return out;
  for (qsizetype i = 0; i + 1 < duid.size() && static_cast<size_t>(i / 2) < out.size(); i += 2) {
    const int hi = HexDigit(duid[i]), lo = HexDigit(duid[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[static_cast<size_t>(i / 2)] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

PsnConnection::PsnConnection(HolepunchCalls* calls, rovend_log_t* log, bool port_guessing, int port_count,
                             int socket_count)
    : calls(calls), log(log), port_guessing(port_guessing), port_count(port_count), socket_count(socket_count) {}

PsnConnection::~PsnConnection() {
  if (!session) return;
  base::MutexLock lock(mutex);
  if (connecting) {
    lock.unlock();
    calls->MainThreadCancel(session, true);
    lock.lock();
    idle.wait(lock, [this]() QV_REQUIRES(mutex) { return !connecting; });
  }
  lock.unlock();
  if (!handed_over) calls->SessionFini(session);
}

RovendErrorCode PsnConnection::Initiate(const QString& token) {
  session = calls ? calls->SessionInit(token.toUtf8(), log) : nullptr;
  if (!session) {
    ROVEND_LOGE(log, "!! Failed to initialize session");
    return ROVEND_ERR_MEMORY;
  }
  calls->ForcePortGuessing(session, port_guessing);
  calls->SetPortGuessingPorts(session, port_count);
  calls->SetPortGuessingSocks(session, socket_count);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode PsnConnection::Connect(const QString& duid, bool ps5) {
  if (!session) return ROVEND_ERR_UNINITIALIZED;
  {
    base::MutexLock lock(mutex);
    connecting = true;
  }
  struct Done {
    PsnConnection* self;
    ~Done() {
      base::MutexLock lock(self->mutex);
      self->connecting = false;
      self->idle.notify_all();
    }
  } done{this};

  if (ps5) ROVEND_LOGI(log, "Duid: %s", duid.toUtf8().constData());
  const std::array<uint8_t, 32> uid = DuidToBytes(duid);

  RovendErrorCode err = calls->UpnpDiscover(session);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "!! Failed to run upnp discover");
    return err;
  }
  err = calls->SessionCreate(session);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "!! Failed to create session");
    return err;
  }
  ROVEND_LOGI(log, ">> Created session");
  err = calls->CreateOffer(session, HolepunchPortType::Ctrl);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "!! Failed to create offer msg for ctrl connection");
    return err;
  }
  ROVEND_LOGI(log, ">> Created offer msg for ctrl connection");
  err = calls->SessionStart(session, uid.data(), ps5 ? 1 : 0);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "!! Failed to start session");
    return err;
  }
  ROVEND_LOGI(log, ">> Started session");
  err = calls->PunchHole(session, HolepunchPortType::Ctrl);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "!! Failed to punch hole for control connection.");
    return err;
  }
  ROVEND_LOGI(log, ">> Punched hole for control connection!");
  return ROVEND_ERR_SUCCESS;
}

void PsnConnection::Cancel(bool stop_notifications) {
  if (session) calls->MainThreadCancel(session, stop_notifications);
}
