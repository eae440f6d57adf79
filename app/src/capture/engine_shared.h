// The record that the engine and the application share; it lives inside CaptureState. The engine's own members are
// added by their owners; the members here are the ones the frame saver reads.
#pragma once

namespace capture {

struct EngineShared {};

}  // namespace capture
