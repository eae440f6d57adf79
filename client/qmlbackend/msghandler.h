// The program's Qt message handler: while a session runs, every Qt message of any thread is written to that
// session's library log (at the level of its type) and nowhere else; without a session it goes to the handler that
// was in force before. The handler stays installed for the rest of the process.
//
// Process-wide state: the current session's log, guarded by one mutex held for the whole forwarding, so messages of
// several threads reach the log one at a time and a log is never cleared while a line is written to it. A message
// raised while this thread is already forwarding one (by the log's own sink) goes to the previous handler.
#pragma once

#include <QtGlobal>

#include "rovend/log.h"

// Installs the handler once (later calls do nothing).
void InstallBackendMessageHandler();
// The session log messages go to from now on; null: none (any thread).
void SetSessionMessageLog(rovend_log_t* log);
// The library level of a Qt message type.
RovendLogLevel LogLevelOfMessage(QtMsgType type);
