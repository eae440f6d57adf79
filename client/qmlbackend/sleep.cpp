/*
 * Reaches logind over the system bus in two independent halves. WindowsWakeSleep subscribes in its
 * constructor and turns each notification into a signal; SystemdInhibit takes its lock as a file
 * descriptor and gives it back by closing it. SystemdInhibit subscribes to nothing itself: its
 * slot just turns the flag it is given into sleep() or resume().
 */
#include "qmlbackend/sleep.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(sleepGui, "rovend.gui")

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

WindowsWakeSleep::WindowsWakeSleep(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    registered_ = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
  if (!registered_)
    qCCritical(sleepGui).noquote() << "Failed to register for system sleep notifications with error:"
                                   << (bus.lastError().isValid() ? bus.lastError().message()
                                                                 : QStringLiteral("no system bus"));
}

void WindowsWakeSleep::aboutToSleep() {
  // Stored before the signal, so a directly connected slot already reads 1.
  wake_state_.store(1);
  emit sleeping();
}

// The wake state keeps its value here; setting it back to 0 is left to a caller of setWakeState.
void WindowsWakeSleep::awake() { emit wokeUp(); }

void WindowsWakeSleep::prepareForSleep(bool start) {
  if (start) {
    aboutToSleep();
  } else {
    awake();
  }
}

SystemdInhibit::SystemdInhibit(const QString& app_name, const QString& reason, const QString& what,
                               const QString& mode, QObject* parent)
    : QObject(parent), app_name_(app_name), reason_(reason), what_(what), mode_(mode) {}

SystemdInhibit::~SystemdInhibit() { release(); }

void SystemdInhibit::inhibit() {
  // A second lock would overwrite the first descriptor, which could then no longer be closed.
  if (fd_ >= 0) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
  call << what_ << app_name_ << reason_ << mode_;
  // Blocks the calling thread until logind answers, for 5 seconds at most.
  const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
  if (!reply.isValid() || !reply.value().isValid()) {
    qCWarning(sleepGui).noquote() << "Could not take the sleep inhibitor:" << reply.error().message();
    return;
  }
  // The reply's descriptor closes with the reply: keep a duplicate of our own.
  fd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void SystemdInhibit::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Marks the lock as gone, so the destructor's call after an explicit release does nothing.
  fd_ = -1;
}

void SystemdInhibit::login1PrepareForSleep(bool start) {
  if (start) {
    emit sleep();
  } else {
    emit resume();
  }
}
