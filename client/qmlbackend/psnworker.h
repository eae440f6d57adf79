// The internet connection set-up off the GUI thread: the back-end's `psnConnect` reaches the worker on its own thread
// (`psn_connection_thread`), which runs the blocking set-up of the session and reports the library's result back with
// `resultReady`, queued to the back-end.
//
// Lives on the back-end's connection thread; deleted by that thread's `finished`.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "rovend/common.h"

class StreamSession;

class PsnConnectionWorker : public QObject {
  Q_OBJECT
 public:
  // Runs the set-up of a session and returns the library's result (default: StreamSession::ConnectPsnConnection).
  using Connect = std::function<RovendErrorCode(StreamSession* session, const QString& duid, bool ps5)>;

  explicit PsnConnectionWorker(Connect connect = nullptr);

  // Worker thread: the whole set-up (UPnP discovery, the internet session, the control offer, the session start with
  // the console's device id and the control port's hole punch), then `resultReady`.
  void ConnectPsnConnection(StreamSession* session, const QString& duid, bool ps5);

 signals:
  void resultReady(RovendErrorCode err);

 private:
  Connect connect_;
};
