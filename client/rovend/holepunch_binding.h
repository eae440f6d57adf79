#pragma once

// The protocol library's holepunch session behind the stream session's HolepunchCalls, and its binding at the
// program's start together with the addresses of the account's online services.

#include "streamsession/psnconnection.h"

// The library's holepunch calls (one object for the whole program).
HolepunchCalls* LibraryHolepunchCalls();

// Points the library at the build's service hosts (when the build sets them) and binds LibraryHolepunchCalls() as
// the program's holepunch calls.
void BindProgramHolepunch();
