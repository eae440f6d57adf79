/*
 * Runs one blocking connection set-up for each call and emits its result as a signal.
 */
#include "qmlbackend/psnworker.h"

#include "streamsession/streamsession.h"

PsnConnectionWorker::PsnConnectionWorker(Connect connect) : connect_(std::move(connect)) {
  if (!connect_)
    connect_ = [](StreamSession* session, const QString& duid, bool ps5) {
      // A null session still gets a result, so the request is answered.
      return session ? session->ConnectPsnConnection(duid, ps5) : ROVEND_ERR_UNINITIALIZED;
    };
}

void PsnConnectionWorker::ConnectPsnConnection(StreamSession* session, const QString& duid, bool ps5) {
  emit resultReady(connect_(session, duid, ps5));
}
