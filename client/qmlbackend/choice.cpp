/*
 * Settles which hardware decoder a session gets and words the message shown when one quits, with
 * no state kept between calls. The decoder choice narrows one name in stages: an unavailable name
 * becomes "auto", "auto" becomes a real decoder or nothing, and "vulkan" must then survive the
 * renderer and driver checks. Each fallback picks cuda first, then d3d11va, then software, and
 * adds its log line to the result instead of logging it.
 */
#include "qmlbackend/choice.h"

#include <QCoreApplication>

#include "rovend/session.h"

DecoderChoice ChooseHardwareDecoder(QString hw, const QStringList& decoders, const DecoderWindowFacts& window) {
  DecoderChoice choice;
  auto& lines = choice.lines;
  if (!hw.isEmpty() && hw != QLatin1String("auto") && hw != QLatin1String("none") && !decoders.contains(hw)) {
    lines << QStringLiteral("Configured hw decoder %1 is not currently available, falling back to auto").arg(hw);
    hw = QStringLiteral("auto");
  }
  // Without a window both facts are false, so "auto" may still pick vulkan; the context check
  // further down then rejects it.
  const bool opengl = window.has_window && window.opengl;
  const bool cuda_ok = window.has_window && window.nvidia && decoders.contains(QLatin1String("cuda"));
  bool vulkan_from_auto = false;
  if (hw == QLatin1String("auto")) {
    hw.clear();
    if (!opengl && decoders.contains(QLatin1String("vulkan"))) {
      lines << QStringLiteral("Auto hw decoder selecting vulkan");
      hw = QStringLiteral("vulkan");
      vulkan_from_auto = true;
    } else if (cuda_ok) {
      lines << QStringLiteral("Auto hw decoder selecting cuda");
      hw = QStringLiteral("cuda");
    } else if (decoders.contains(QLatin1String("d3d11va"))) {
      lines << QStringLiteral("Auto hw decoder selecting d3d11va");
      hw = QStringLiteral("d3d11va");
    }
  }
  // Example: vulkan configured on an OpenGL window without an NVIDIA card, with d3d11va in the
  // list, gives d3d11va.
  if (!vulkan_from_auto && opengl && hw == QLatin1String("vulkan")) {
    if (cuda_ok) {
      lines << QStringLiteral("Renderer backend is OpenGL, falling back from vulkan decoder to cuda");
      hw = QStringLiteral("cuda");
    } else if (decoders.contains(QLatin1String("d3d11va"))) {
      lines << QStringLiteral("Renderer backend is OpenGL, falling back from vulkan decoder to d3d11va");
      hw = QStringLiteral("d3d11va");
    } else {
      lines << QStringLiteral("Renderer backend is OpenGL, falling back from vulkan decoder to software decoder");
      hw.clear();
    }
  }
  if (hw == QLatin1String("vulkan")) {
    // The callback stores the context as a side effect, so it is asked only while vulkan is still
    // the choice.
    const bool have_context = window.has_window && window.vulkan_context && window.vulkan_context();
    if (!have_context) {
      hw.clear();
      lines << QStringLiteral("vulkan video decoding not supported by your gpu driver, retrying other hw video decoders");
      if (cuda_ok) {
        lines << QStringLiteral("Falling back to cuda");
        hw = QStringLiteral("cuda");
      } else if (decoders.contains(QLatin1String("d3d11va"))) {
        lines << QStringLiteral("Falling back to d3d11va");
        hw = QStringLiteral("d3d11va");
      }
      if (hw.isEmpty()) lines << QStringLiteral("Falling back to software decoder");
    }
  }
  choice.hw = hw;
  return choice;
}

QString SessionQuitText(int reason, const QString& reason_text) {
  if (reason == ROVEND_QUIT_REASON_STOPPED || reason == ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN)
    return QString();
  // A refused login, say, reads as the heading, the library's reason on the next line, then
  // Reason: "text" if the console sent one.
  QString text = QCoreApplication::translate("QmlBackend", "Rovend Session has quit") + QStringLiteral(":\n") +
                 QString::fromUtf8(rovend_quit_reason_string(static_cast<RovendQuitReason>(reason)));
  if (!reason_text.isEmpty())
    text += QStringLiteral("\n") + QCoreApplication::translate("QmlBackend", "Reason") + QStringLiteral(": \"") +
            reason_text + QStringLiteral("\"");
  return text;
}
