// The clock of a capture worker (the stream-recording program's readers, the capture-card thread): the program's one
// clock, whose steady time and sleeps between its steps a test can run on a clock of its own.
#pragma once

#include "base/clock.h"

namespace capture {

using WorkerClock = base::Clock;

}  // namespace capture
