/*
 * Turns a quit reason into text for the user. StreamFailureAdvice maps the number to a translated
 * paragraph or an empty string, and StreamFailureLine joins an untranslated prefix, the reason and
 * that advice, leaving out the parts that are empty. Neither function keeps state.
 */
#include "qmlmainwindow/advice.h"

#include <QCoreApplication>

#include "rovend/session.h"

QString StreamFailureAdvice(int reason) {
  // Translations are looked up by context and exact source text, so a reworded sentence shows
  // untranslated until its translation is updated too.
  const auto tr = [](const char* text) { return QCoreApplication::translate("QmlMainWindow", text); };
  switch (reason) {
    case ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED:
    case ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED:
      return tr("No console took the connection at this address. Check that the address is your console's, that the "
                "console is on or in rest mode, and that Remote Play is enabled in its settings.");
    // A missing reason gets the general checklist as well, rather than no advice.
    case ROVEND_QUIT_REASON_NONE:
    case ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN:
    case ROVEND_QUIT_REASON_CTRL_UNKNOWN:
    case ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED:
      return tr("The console did not answer. Check that the address is your console's, that the console is on and "
                "on the same network, that Remote Play is enabled in its settings, and that no firewall blocks the "
                "connection.");
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE:
      return tr("Another device is using Remote Play on this console. End that stream and try again.");
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_CRASH:
      return tr("Remote Play on the console stopped. Restart the console and try again.");
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH:
      return tr("The console speaks another Remote Play version. Check that the console is of the kind given (PS4 "
                "or PS5) and that its system software is up to date.");
    case ROVEND_QUIT_REASON_STREAM_CONNECTION_UNKNOWN:
    case ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED:
      return tr("The connection to the console was lost. Check the network between this computer and the console.");
    case ROVEND_QUIT_REASON_PSN_REGIST_FAILED:
      return tr("The console could not be registered over the internet. Register it again from the console list.");
    // A reason not listed above ends up here, and StreamFailureLine then drops the separator along
    // with the advice.
    default:
      return QString();
  }
}

QString StreamFailureLine(int reason, const QString& reason_text, bool began, bool lost) {
  const QString advice = StreamFailureAdvice(reason);
  // A connection lost is no disconnect of the console's: what the library saw ("Nothing arrived from the console for
  // 5 seconds"), then the advice, which says it was lost (once: the port's close is told in the same words).
  if (lost) {
    QString line = QStringLiteral("rovend: the stream ended: ");
    // A text of "The connection to the console was lost" already opens the advice for a remote
    // disconnect and is left out; any other text is put before the advice with a full stop.
    if (!reason_text.isEmpty() && !advice.startsWith(reason_text)) line += reason_text + QStringLiteral(". ");
    return line + advice;
  }
  // With began false and the text "busy", the line reads: the did-not-start prefix, the library's
  // name for the reason, ("busy"), a full stop and the advice.
  QString line = (began ? QStringLiteral("rovend: the stream ended: ") : QStringLiteral("rovend: the stream did not start: ")) +
                 QString::fromUtf8(rovend_quit_reason_string(static_cast<RovendQuitReason>(reason)));
  if (!reason_text.isEmpty()) line += QStringLiteral(" (\"") + reason_text + QStringLiteral("\")");
  if (!advice.isEmpty()) line += QStringLiteral(". ") + advice;
  return line;
}
