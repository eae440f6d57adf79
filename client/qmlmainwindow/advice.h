// What a user can check when a stream ends before it started or fails on its way: one short paragraph per quit reason
// of the protocol library, empty for the reasons that need none (a stop, the console shutting down).
#pragma once

#include <QString>

QString StreamFailureAdvice(int reason);

// The line a direct stream writes on standard error when it did not start or failed: whether it did not start or
// ended (`began`: it connected), the reason, the console's text if any, and the advice; a connection `lost` (no
// disconnect of the console's) is said as what the library saw and the advice.
QString StreamFailureLine(int reason, const QString& reason_text, bool began, bool lost);
