#include "discovery/regist.h"

#include <QMetaObject>

#include <cstring>

#include "rovend/keys.h"
#include "sessionlog/sessionlog.h"
#include "settings/settings.h"

namespace {

uint32_t PinNumber(const QString& text) {
  bool ok = false;
  const qulonglong n = text.toULongLong(&ok, 10);
  return ok && n <= 0xffffffffULL ? uint32_t(n) : 0;
}

const int kRegisteredHostType = qRegisterMetaType<RegisteredHost>();

}  // namespace

bool MakeRegistRequest(const QString& host, const QString& psn_id, const QString& pin, const QString& cpin,
                       bool broadcast, int target, RegistRequest* out, QString* error_text) {
  RegistRequest r;
  r.host = host.toUtf8();
  r.info.target = RovendTarget(target);
  r.info.broadcast = broadcast;
  r.info.pin = PinNumber(pin);
  r.info.console_pin = PinNumber(cpin);
  if (target == ROVEND_TARGET_PS4_8) {
    r.online_id = psn_id.toUtf8();
  } else {
    const QByteArray account = QByteArray::fromBase64(psn_id.toUtf8());
    if (account.size() != 8) {
      *error_text = QStringLiteral("The PSN Account-ID must be exactly %1 bytes encoded as base64.").arg(8);
      return false;
    }
    std::memcpy(r.info.psn_account_id, account.constData(), 8);
  }
  *out = std::move(r);
  out->info.host = out->host.constData();
  out->info.psn_online_id = target == ROVEND_TARGET_PS4_8 ? out->online_id.constData() : nullptr;
  return true;
}

void StoreRegisteredConsole(Settings& settings, const RegisteredHost& host, const DisplayServer& dialog_server,
                            const QString& typed_host) {
  settings.AddRegisteredHost(host);
  if (dialog_server.discovered) return;
  ManualHost manual = dialog_server.manual_host;
  if (manual.GetHost().isEmpty()) manual.SetHost(typed_host);
  settings.SetManualHost(ManualHost(manual.GetID(), manual.GetHost(), true, host.GetServerMAC()));
}

QString KeyMaterialProblem() {
  if (rovend_keys()) return QString();
  const QString problem = QString::fromUtf8(rovend_keys_problem());
  if (!problem.isEmpty())
    return QStringLiteral("The protocol's key material could not be loaded from the file named by ROVEND_KEYS_FILE: ") +
           problem;
  return QStringLiteral("The protocol's key material is missing: set ROVEND_KEYS_FILE to the file that holds it and "
                        "start rovend again.");
}

QmlRegist::QmlRegist(const rovend_regist_info_t& info, uint32_t log_mask, QObject* parent) : QObject(parent) {
  (void)kRegisteredHostType;
  rovend_log_init(&log_, log_mask, log_cb, this);
  // Without the key material the request cannot be formed: say which material and where it comes from.
  if (const QString problem = KeyMaterialProblem(); !problem.isEmpty()) {
    QMetaObject::invokeMethod(this, [this, problem] {
      emit log(ROVEND_LOG_ERROR, problem);
      emit failed();
      deleteLater();
    }, Qt::QueuedConnection);
    return;
  }
  const RovendErrorCode err = rovend_regist_start(&regist_, &log_, &info, regist_cb, this);
  started_ = err == ROVEND_ERR_SUCCESS;
  if (!started_) {
    // Reported like a failed registration, after the caller has connected.
    const QString text = QString::fromUtf8(rovend_error_string(err));
    QMetaObject::invokeMethod(this, [this, text] {
      emit log(ROVEND_LOG_ERROR, text);
      emit failed();
      deleteLater();
    }, Qt::QueuedConnection);
  }
}

QmlRegist::~QmlRegist() {
  if (!started_) return;
  rovend_regist_stop(&regist_);
  rovend_regist_fini(&regist_);
}

void QmlRegist::regist_cb(rovend_regist_event_t* event, void* user) {
  auto* self = static_cast<QmlRegist*>(user);
  if (event->type == ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED) {
    QMetaObject::invokeMethod(self, [self] {
      emit self->failed();
      self->deleteLater();
    }, Qt::QueuedConnection);
  } else if (event->type == ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) {
    const RegisteredHost host(*event->registered_host);
    QMetaObject::invokeMethod(self, [self, host] {
      emit self->success(host);
      self->deleteLater();
    }, Qt::QueuedConnection);
  }
}

void QmlRegist::log_cb(uint32_t level, const char* msg, void* user) {
  PrintLogLine(stderr, level, msg);
  auto* self = static_cast<QmlRegist*>(user);
  const QString text = QString::fromUtf8(msg);
  QMetaObject::invokeMethod(self, [self, level, text] { emit self->log(level, text); }, Qt::QueuedConnection);
}
