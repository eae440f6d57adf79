// Suspend and resume of the PC while a stream runs, over systemd-logind on the system bus.
//
// `WindowsWakeSleep` (the name the rest of the client uses) follows logind's PrepareForSleep: true is the suspend
// notification (wake state 1, then `sleeping()`), false the resume (`wokeUp()`). Its wake state (0 awake, 1 going to
// sleep, 2 asleep after the session ended) is shared with the session's end and read on any thread.
// `SystemdInhibit` holds a "delay" inhibitor while a session runs, so a suspend waits until the stream has stopped.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class WindowsWakeSleep : public QObject {
  Q_OBJECT
 public:
  // `bus_ok` reports whether the subscription to logind's notifications was made.
  explicit WindowsWakeSleep(QObject* parent = nullptr);

  void setWakeState(int state) { wake_state_.store(state); }
  int getWakeState() const { return wake_state_.load(); }
  bool registered() const { return registered_; }

  void aboutToSleep();
  void awake();

 signals:
  void wokeUp();
  void sleeping();

 private slots:
  void prepareForSleep(bool start);

 private:
  std::atomic<int> wake_state_{0};
  bool registered_ = false;
};

class SystemdInhibit : public QObject {
  Q_OBJECT
 public:
  SystemdInhibit(const QString& app_name, const QString& reason, const QString& what, const QString& mode,
                 QObject* parent = nullptr);
  ~SystemdInhibit() override;

  // Takes the inhibitor (nothing when one is held or logind cannot be reached, which is logged).
  void inhibit();
  // Releases the inhibitor held.
  void release();
  void simulateUserActivity() {}
  bool held() const { return fd_ >= 0; }

 signals:
  void sleep();
  void resume();

 public slots:
  void login1PrepareForSleep(bool start);

 private:
  QString app_name_, reason_, what_, mode_;
  int fd_ = -1;  // the inhibitor's file descriptor, GUI thread
};
