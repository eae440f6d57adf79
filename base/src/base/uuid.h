// Random version-4 UUIDs from the system's random source, in their hyphenated lower-case form:
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (36 characters, y one of 8, 9, a, b).
#pragma once

#include <string>

namespace base {

std::string new_uuid_v4();

}  // namespace base
