#include "app_records/sealing.h"

namespace app {

base::Status seal_field(std::string& field, const data_protect::Vault& vault) {
  if (data_protect::is_sealed(field)) return {};
  auto sealed = vault.seal(field);
  if (!sealed) return base::Error("a secret couldn't be protected", sealed.error());
  field = std::move(*sealed);
  return {};
}

}  // namespace app
