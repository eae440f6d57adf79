// The back-end's pure rules: the hardware decoder a session gets, and the text shown when a session quits.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the decoder choice knows of the window.
struct DecoderWindowFacts {
  bool has_window = false;
  bool opengl = false;  // the window renders with OpenGL
  bool nvidia = false;  // the window's card is an NVIDIA one
  // Asks the window for its Vulkan device context (stored into the connect record); false when it has none.
  std::function<bool()> vulkan_context;
};

struct DecoderChoice {
  QString hw;           // empty: software decoding
  QStringList lines;    // information lines for the "rovend.gui" category, in order
};

// The configured decoder `hw` against the machine's list `decoders` ("none", the hardware names, "auto").
DecoderChoice ChooseHardwareDecoder(QString hw, const QStringList& decoders, const DecoderWindowFacts& window);

// The error text of a session that quit with `reason` and the console's or library's `reason_text`; empty for the
// reasons that show none (1 stopped, 12 the console shut down).
QString SessionQuitText(int reason, const QString& reason_text);
