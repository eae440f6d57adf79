// The rule shared by the records that keep secrets at rest.
#pragma once

#include <string>

#include "base/result.h"
#include "data_protect/protect.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// Seals a secret field in place for writing. A value that is already sealed is one that didn't open when the file was
// read (another user's key, a lost key file): it is written back exactly as read, never sealed twice.
base::Status seal_field(std::string& field, const data_protect::Vault& vault);

}  // namespace app
