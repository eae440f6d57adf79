/*
 * Sends a Qt message either into the current session's log or on to the earlier handler, choosing
 * under the log mutex. A per-thread flag marks a forwarding in progress, so that a message raised
 * by it cannot enter the locked part again.
 */
#include "qmlbackend/msghandler.h"

#include <QByteArray>
#include <QString>

#include <mutex>

#include "base/thread_annotations.h"

namespace {

base::Mutex g_log_mutex;
rovend_log_t* g_session_log QV_GUARDED_BY(g_log_mutex) = nullptr;
QtMessageHandler g_previous = nullptr;  // written once, before the handler is installed
std::once_flag g_installed;
thread_local bool t_forwarding = false;

void forward_to_previous(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previous) g_previous(type, context, message);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A nested message leaves here before the mutex is touched: the outer call on this thread may
  // still hold it.
  if (t_forwarding) {
    forward_to_previous(type, context, message);
    return;
  }
  t_forwarding = true;
  {
    base::MutexLock lock(g_log_mutex);
    if (g_session_log) {
      const QByteArray text = message.toLocal8Bit();
      // The text is passed as an argument to "%s", so a percent sign inside a message is not read
      // as a format.
      rovend_log(g_session_log, LogLevelOfMessage(type), "%s", text.constData());
    } else {
      forward_to_previous(type, context, message);
    }
  }
  t_forwarding = false;
}

}  // namespace

RovendLogLevel LogLevelOfMessage(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return ROVEND_LOG_DEBUG;
    case QtWarningMsg: return ROVEND_LOG_WARNING;
    case QtCriticalMsg:
    case QtFatalMsg: return ROVEND_LOG_ERROR;
    case QtInfoMsg: return ROVEND_LOG_INFO;
  }
  return ROVEND_LOG_INFO;
}

void InstallBackendMessageHandler() {
  std::call_once(g_installed, [] {
    // qInstallMessageHandler returns the handler in force; it is kept before any message can reach ours.
    g_previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(message_handler);
  });
}

void SetSessionMessageLog(rovend_log_t* log) {
  base::MutexLock lock(g_log_mutex);
  g_session_log = log;
}
