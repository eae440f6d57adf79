#pragma once

// One log file per stream session. SessionLog owns the rovend_log_t that the library session and the session's own
// modules log through: each line is optionally redacted (addresses, identifiers), echoed to standard error (standard
// output carries the program's results alone) and appended, flushed, to the session's file as
// "[<local time>] [<level letter>] <text>". The main program follows the newest file in the log folder while the
// session runs.

#include "rovend/log.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/thread_annotations.h"

class QFile;

// One log line on `stream` as "[<level letter>] <text>", the letter coloured as the library's printer colours it only
// when the stream is a terminal (a pipe or file gets no escape codes).
void PrintLogLine(std::FILE* stream, uint32_t level, const char* text);
class StreamSession;

class SessionLog {
 public:
  // level_mask: RovendLogLevel bits (ROVEND_LOG_ALL with verbose lines, ROVEND_LOG_ALL_BUT_VERBOSE without). An
  // empty filename logs to standard error only.
  SessionLog(StreamSession* session, uint32_t level_mask, const QString& filename, bool redact);
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  void Log(RovendLogLevel level, const char* msg);
  // Stops file logging and closes the file; later lines reach standard error only. Safe against threads that are
  // logging at the same time.
  void PrepareShutdown();

  rovend_log_t* GetRovendLog() { return &log; }
  StreamSession* GetSession() const { return session; }

 private:
  StreamSession* session;
  rovend_log_t log;
  std::unique_ptr<QFile> file QV_GUARDED_BY(mutex);
  base::Mutex mutex;
  std::atomic<bool> shutting_down{false};
  bool redact;
};

void LogCb(uint32_t level, const char* msg, void* user);

// The log folder (AppDataLocation/log), created when missing; empty when there is none.
QString GetLogBaseDir();
// Prunes the session logs to the five newest dated ones and returns the path for a new one; empty without a folder.
QString CreateLogFilename();

// The redaction applied to every line when the session redacts (exposed for its tests).
QString RedactLogText(const QString& text);
