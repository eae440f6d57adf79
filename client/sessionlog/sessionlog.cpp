#include "sessionlog/sessionlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char kFileTimeFormat[] = "yyyy-MM-dd_HH-mm-ss-zzzzzz";
const char kLineTimeFormat[] = "yyyy-MM-dd HH:mm:ss:zzzzzz";

struct Redaction {
  QRegularExpression re;
  QString replacement;
};

const std::vector<Redaction>& redactions() {
  static const std::vector<Redaction> list = [] {
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    const auto none = QRegularExpression::NoPatternOption;
    std::vector<Redaction> r;
    auto add = [&r](const char* pattern, QRegularExpression::PatternOptions options, const char* replacement) {
      r.push_back({QRegularExpression(QString::fromUtf8(pattern), options), QString::fromUtf8(replacement)});
    };
    add(R"(\b(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\b)", none,
        "<redacted-ipv4>");
    // full form, or the compressed form: groups before and after one "::" (fe80::1, 2001:db8::1, ::1)
    add(R"((?<![0-9A-Za-z])\[?(?:(?:[0-9A-Fa-f]{1,4}:){3,7}[0-9A-Fa-f]{1,4}|(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){0,6})?::(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){0,6})?)\]?(?![0-9A-Za-z]))",
        none, "<redacted-ipv6>");
    add(R"((((?:console|host|server|session|account|psn|public|remote)\s+(?:id|ip|address)|duid)\s*:\s*)([^\s,;]+))",
        ci, "\\1<redacted>");
    add(R"((account(?:_id)?\s*=\s*)([^\s,;]+))", ci, "\\1<redacted>");
    add(R"((duid\s*=\s*)([^\s,;]+))", ci, "\\1<redacted>");
    add(R"((session\s+id\s*=\s*)([^\s,;]+))", ci, "\\1<redacted>");
    add(R"((session\s+id\s+)([A-Za-z0-9+/=_-]{8,}))", ci, "\\1<redacted>");
    add(R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)", none,
        "<redacted-uuid>");
    add(R"(\b[a-fA-F0-9]{16,}\b)", none, "<redacted-hex>");
    return r;
  }();
  return list;
}

}  // namespace

QString RedactLogText(const QString& text) {
  QString out = text;
  for (const Redaction& r : redactions()) out.replace(r.re, r.replacement);
  return out;
}

SessionLog::SessionLog(StreamSession* session, uint32_t level_mask, const QString& filename, bool redact)
    : session(session), redact(redact) {
  rovend_log_init(&log, level_mask, LogCb, this);
  if (!filename.isEmpty()) {
    auto f = std::make_unique<QFile>(filename);
    const QByteArray name = filename.toLocal8Bit();
    if (f->open(QIODevice::ReadWrite)) {
      {
        base::MutexLock lock(mutex);
        file = std::move(f);
      }
      ROVEND_LOGI(&log, "Logging to file %s", name.constData());
    } else {
      ROVEND_LOGI(&log, "Failed to open file %s for logging", name.constData());
    }
  } else {
    ROVEND_LOGI(&log, "Logging to file disabled");
  }
  ROVEND_LOGI(&log, "Rovend Version 1.10.1");
}

void PrintLogLine(std::FILE* stream, uint32_t level, const char* text) {
  const char letter = rovend_log_level_char(level);
  const char* colour = nullptr;
  if (isatty(fileno(stream))) {
    switch (level) {
      case ROVEND_LOG_ERROR: colour = "31"; break;
      case ROVEND_LOG_WARNING: colour = "33"; break;
      case ROVEND_LOG_DEBUG: colour = "34"; break;
      default: break;
    }
  }
  if (colour)
    std::fprintf(stream, "\x1b[38;5;%sm[%c] \x1b[0m%s\n", colour, letter, text);
  else
    std::fprintf(stream, "[%c] %s\n", letter, text);
}

SessionLog::~SessionLog() { PrepareShutdown(); }

void SessionLog::PrepareShutdown() {
  shutting_down = true;
  // writers that passed the flag check finish under the mutex, which re-checks the flag
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  base::MutexLock lock(mutex);
  if (file) {
    file->flush();
    file->close();
    file.reset();
  }
}

void SessionLog::Log(RovendLogLevel level, const char* msg) {
  QString text = QString::fromUtf8(msg);
  if (redact) text = RedactLogText(text);
  const QByteArray utf8 = text.toUtf8();
  PrintLogLine(stderr, level, utf8.constData());
  if (shutting_down.load()) return;

  base::MutexLock lock(mutex);
  if (!file || shutting_down.load()) return;
  const QString line = QStringLiteral("[%1] [%2] %3\n")
                           .arg(QDateTime::currentDateTime().toString(QString::fromLatin1(kLineTimeFormat)),
                                QString(QChar::fromLatin1(rovend_log_level_char(level))), text);
  file->write(line.toLocal8Bit());
  file->flush();
}

void LogCb(uint32_t level, const char* msg, void* user) {
  static_cast<SessionLog*>(user)->Log(static_cast<RovendLogLevel>(level), msg);
}

QString GetLogBaseDir() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) return {};
  QDir dir(base);
  if (!dir.mkpath(QStringLiteral("log"))) return {};
  if (!dir.cd(QStringLiteral("log"))) return {};
  return dir.absolutePath();
}

QString CreateLogFilename() {
  const QString base = GetLogBaseDir();
  if (base.isEmpty()) return {};
  QDir dir(base);
  static const QRegularExpression name_re(QStringLiteral("rovend_session_(.*).log"));
  std::vector<std::pair<QDateTime, QString>> entries;
  for (const QString& name : dir.entryList({QStringLiteral("rovend_session_*.log")}, QDir::Files)) {
    QDateTime when;
    const QRegularExpressionMatch m = name_re.match(name);
    if (m.hasMatch()) when = QDateTime::fromString(m.captured(1), QString::fromLatin1(kFileTimeFormat));
    entries.emplace_back(when, name);
  }
  // newest first; undated entries after every dated one
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first.isValid() != b.first.isValid()) return a.first.isValid();
    return a.first > b.first;
  });
  for (size_t i = 5; i < entries.size(); i++) {
    if (!entries[i].first.isValid()) break;
    dir.remove(entries[i].second);
  }
  const QString name = QStringLiteral("rovend_session_%1.log")
                           .arg(QDateTime::currentDateTime().toString(QString::fromLatin1(kFileTimeFormat)));
  return dir.absoluteFilePath(name);
}
