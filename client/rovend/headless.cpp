// The headless commands: the console list, registration with a pairing PIN (one JSON object with the console's keys),
// and the wake-up request.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/thread_annotations.h"
#include "discovery/regist.h"
#include "rovend/cli.h"
#include "rovend/discovery.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "sessionlog/sessionlog.h"
#include "settings/settings.h"

namespace {

// The library's lines of a headless command go to standard error, so that the JSON result alone is on standard
// output.
// (their control characters written out as the program's own lines write them: a host from the command line can
// hold ESC and the like, which a terminal would obey)
void log_to_stderr(uint32_t level, const char* msg, void*) {
  PrintLogLine(stderr, level, PrintableText(QString::fromUtf8(msg)).toUtf8().constData());
}

struct RegistWait {
  base::Mutex mutex;
  base::CondVar cv;
  bool finished QV_GUARDED_BY(mutex) = false;
  bool succeeded QV_GUARDED_BY(mutex) = false;
  rovend_registered_host_t host QV_GUARDED_BY(mutex){};
};

void regist_cb(rovend_regist_event_t* event, void* user) {
  auto* wait = static_cast<RegistWait*>(user);
  base::MutexLock lock(wait->mutex);
  if (event->type == ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS && event->registered_host) {
    wait->host = *event->registered_host;
    wait->succeeded = true;
  } else {
    wait->succeeded = false;
  }
  wait->finished = true;
  wait->cv.notify_all();
}

// The result file holds the console's keys: it is opened for the user alone (0600) before the registration starts,
// so that a file that cannot be written is known before the console hands out keys; an existing file is truncated in
// place keeping its own mode. -1 after a message when it cannot be opened.
int open_result_file(const QString& out) {
  const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) PrintErrorLine(QStringLiteral("cannot write the --out file %1: %2").arg(out, QString::fromLocal8Bit(std::strerror(errno))));
  return fd;
}

// The object on standard output and, with a result file open, into it; false (after a message) when the file could
// not be written.
bool write_result(int fd, const QString& out, const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
  bool written = true;
  if (fd >= 0) {
    written = ::ftruncate(fd, 0) == 0;
    const char* data = text.constData();
    qsizetype left = text.size();
    while (written && left > 0) {
      const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        written = false;
        break;
      }
      data += n;
      left -= n;
    }
    if (::close(fd) != 0) written = false;
    if (!written)
      PrintErrorLine(QStringLiteral("cannot write the --out file %1: %2").arg(out, QString::fromLocal8Bit(std::strerror(errno))));
  }
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fputs("\n", stdout);
  FlushOutput();
  return written;
}

QJsonObject failure(const char* error) { return QJsonObject{{"error", error}, {"ok", false}}; }

QString bounded_text(const char* text, size_t size, bool utf8) {
  const size_t n = strnlen(text, size);
  return utf8 ? QString::fromUtf8(text, static_cast<qsizetype>(n)) : QString::fromLatin1(text, static_cast<qsizetype>(n));
}

}  // namespace

void PrintConsoleList(Settings* settings) {
  for (const RegisteredHost& host : settings->GetRegisteredHosts()) {
    std::printf("Host: %s \n", host.GetServerNickname().toLocal8Bit().constData());
    NoteOutputFailure();
  }
  FlushOutput();
}

int TesmirRegist(const QString& host, const QString& account_id, const QString& pin, bool ps5, const QString& out,
                 std::chrono::milliseconds wait_limit) {
  const QByteArray account = QByteArray::fromBase64(account_id.toUtf8());
  bool pin_digits = pin.size() == 8;
  for (const QChar c : pin) pin_digits = pin_digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  QString bad;
  if (host.isEmpty())
    bad = QStringLiteral("regist needs --host, the console's address");
  else if (account.size() != 8)
    bad = QStringLiteral("--accountid must be the account id in Base64 (8 bytes)");
  else if (!pin_digits)
    bad = QStringLiteral("--pin must be the 8 digits the console shows");
  const int fd = out.isEmpty() ? -1 : open_result_file(out);
  if (!bad.isEmpty() || (!out.isEmpty() && fd < 0)) {
    if (!bad.isEmpty()) PrintErrorLine(bad);
    write_result(fd, out, failure("args"));
    return 2;
  }
  if (const QString problem = KeyMaterialProblem(); !problem.isEmpty()) {
    PrintErrorLine(problem);
    write_result(fd, out, failure("start"));
    return 1;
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
  rovend_log_init(&log, ROVEND_LOG_ALL_BUT_VERBOSE, log_to_stderr, nullptr);
  RegistWait wait;
  rovend_regist_t regist;
  if (rovend_regist_start(&regist, &log, &info, regist_cb, &wait) != ROVEND_ERR_SUCCESS) {
    write_result(fd, out, failure("start"));
    return 1;
  }
  bool finished = false;
  {
    base::MutexLock lock(wait.mutex);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    wait.cv.wait_until(lock, deadline, [&]() QV_REQUIRES(wait.mutex) { return wait.finished; });
    finished = wait.finished;
  }
  if (!finished) rovend_regist_stop(&regist);
  rovend_regist_fini(&regist);
  // The cancel after a time-out is reported through the callback too: "failed" only for an end before the wait ran out.
  bool succeeded = false;
  rovend_registered_host_t h{};
  {
    base::MutexLock lock(wait.mutex);
    succeeded = wait.succeeded;
    h = wait.host;
  }
  if (!succeeded) {
    write_result(fd, out, failure(finished ? "failed" : "timeout"));
    return 1;
  }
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
  return write_result(fd, out, object) ? 0 : 1;
}

int WakeupCommand(const QString& regist_key_hex, const QString& host, bool ps5) {
  // the key as every command reads it; the console's wake-up takes a key of at most 8 hex digits (its credential)
  const base::Result<QByteArray> key = RegistKeyFromHex(regist_key_hex);
  bool ok = false;
  const qulonglong credential = key && key->size() <= 8 ? QString::fromUtf8(*key).toULongLong(&ok, 16) : 0;
  if (host.isEmpty() || !ok) {
    PrintErrorLine(host.isEmpty() ? QStringLiteral("wakeup needs --host, the console's address")
                   : !key && !regist_key_hex.isEmpty() ? QString::fromStdString(key.error().text())
                                                                       : QStringLiteral("--registkeyhex must be the regist key in hex as regist prints it"));
    std::puts("{\"ok\":false,\"error\":\"args\"}");
    FlushOutput();
    return 2;
  }
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ALL_BUT_VERBOSE, log_to_stderr, nullptr);
  const RovendErrorCode err = rovend_discovery_wakeup(&log, nullptr, host.toUtf8().constData(), credential, ps5);
  if (err != ROVEND_ERR_SUCCESS)
    PrintErrorLine(QStringLiteral("cannot wake the console at '%1': %2")
                       .arg(host, QString::fromUtf8(rovend_error_string(err))));
  std::puts(err == ROVEND_ERR_SUCCESS ? "{\"ok\":true}" : "{\"ok\":false}");
  FlushOutput();
  return err == ROVEND_ERR_SUCCESS ? 0 : 1;
}
