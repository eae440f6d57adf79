// The headless commands: the console list, registration with a pairing PIN (one JSON object with the console's keys),
// and the wake-up request.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "rovend/cli.h"
#include "rovend/discovery.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "settings/settings.h"

namespace {

struct RegistWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  bool succeeded = false;
  rovend_registered_host_t host{};
};

void regist_cb(rovend_regist_event_t* event, void* user) {
  auto* wait = static_cast<RegistWait*>(user);
  std::lock_guard lock(wait->mutex);
  if (event->type == ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS && event->registered_host) {
    wait->host = *event->registered_host;
    wait->succeeded = true;
  } else {
    wait->succeeded = false;
  }
  wait->finished = true;
  wait->cv.notify_all();
}

// The result file holds the console's keys: it is created for the user alone (0600), and an existing file is
// truncated in place keeping its own mode.
void write_result(const QString& out, const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
  if (!out.isEmpty()) {
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const char* data = text.constData();
      qsizetype left = text.size();
      while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n <= 0) break;
        data += n;
        left -= n;
      }
      ::close(fd);
    }
  }
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

QJsonObject failure(const char* error) { return QJsonObject{{"error", error}, {"ok", false}}; }

QString bounded_text(const char* text, size_t size, bool utf8) {
  const size_t n = strnlen(text, size);
  return utf8 ? QString::fromUtf8(text, static_cast<qsizetype>(n)) : QString::fromLatin1(text, static_cast<qsizetype>(n));
}

}  // namespace

void PrintConsoleList(Settings* settings) {
  for (const RegisteredHost& host : settings->GetRegisteredHosts())
    std::printf("Host: %s \n", host.GetServerNickname().toLocal8Bit().constData());
  std::fflush(stdout);
}

int TesmirRegist(const QString& host, const QString& account_id, const QString& pin, bool ps5, const QString& out,
                 std::chrono::milliseconds wait_limit) {
  const QByteArray account = QByteArray::fromBase64(account_id.toUtf8());
  if (host.isEmpty() || account.size() != 8 || pin.size() != 8) {
    write_result(out, failure("args"));
    return 2;
  }
  const QByteArray host_utf8 = host.toUtf8();
  rovend_regist_info_t info{};
  info.target = ps5 ? 1000100 : 1000;
  info.host = host_utf8.constData();
  info.broadcast = false;
  info.psn_online_id = nullptr;
  std::memcpy(info.psn_account_id, account.constData(), 8);
  bool ok = false;
  const qulonglong pin_value = pin.toULongLong(&ok, 10);
  info.pin = ok && pin_value <= 0xffffffffull ? static_cast<uint32_t>(pin_value) : 0;
  info.console_pin = 0;

  rovend_log_t log;
  rovend_log_init(&log, 23, rovend_log_cb_print, nullptr);
  RegistWait wait;
  rovend_regist_t regist;
  if (rovend_regist_start(&regist, &log, &info, regist_cb, &wait) != ROVEND_ERR_SUCCESS) {
    write_result(out, failure("start"));
    return 1;
  }
  bool finished = false;
  {
    std::unique_lock lock(wait.mutex);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    wait.cv.wait_until(lock, deadline, [&] { return wait.finished; });
    finished = wait.finished;
  }
  if (!finished) rovend_regist_stop(&regist);
  rovend_regist_fini(&regist);
  // The cancel after a time-out is reported through the callback too: "failed" only for an end before the wait ran out.
  bool succeeded = false;
  {
    std::lock_guard lock(wait.mutex);
    succeeded = wait.succeeded;
  }
  if (!succeeded) {
    write_result(out, failure(finished ? "failed" : "timeout"));
    return 1;
  }
  const rovend_registered_host_t& h = wait.host;
  const QByteArray mac(reinterpret_cast<const char*>(h.server_mac), 6);
  const QByteArray regist_key(h.rp_regist_key, 16);
  QJsonObject object{
      {"mac", QString::fromLatin1(mac.toHex(':'))},
      {"morning", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(h.rp_key), 16).toBase64())},
      {"nickname", bounded_text(h.server_nickname, sizeof(h.server_nickname), true)},
      {"ok", true},
      {"ps5", h.target > 999999},
      {"regist_key", bounded_text(h.rp_regist_key, sizeof(h.rp_regist_key), false)},
      {"regist_key_hex", QString::fromLatin1(regist_key.toHex())},
      {"rp_key_type", static_cast<qint64>(h.rp_key_type)},
      {"target", static_cast<qint64>(h.target)},
  };
  write_result(out, object);
  return 0;
}

int WakeupCommand(const QString& regist_key_hex, const QString& host, bool ps5) {
  QByteArray key = QByteArray::fromHex(regist_key_hex.toUtf8());
  while (!key.isEmpty() && key.back() == '\0') key.chop(1);
  bool ok = false;
  const qulonglong credential = QString::fromUtf8(key).toULongLong(&ok, 16);
  if (host.isEmpty() || key.size() > 8 || !ok) {
    std::puts("{\"ok\":false,\"error\":\"args\"}");
    std::fflush(stdout);
    return 2;
  }
  rovend_log_t log;
  rovend_log_init(&log, 23, rovend_log_cb_print, nullptr);
  const RovendErrorCode err = rovend_discovery_wakeup(&log, nullptr, host.toUtf8().constData(), credential, ps5);
  std::puts(err == ROVEND_ERR_SUCCESS ? "{\"ok\":true}" : "{\"ok\":false}");
  std::fflush(stdout);
  return err == ROVEND_ERR_SUCCESS ? 0 : 1;
}
