#include "folders/settings.h"

#include <cstdlib>
#include <system_error>

#include "base/uuid.h"
#include "config/load.h"

#ifndef QV_TRANSLATE_ORIGIN
#define QV_TRANSLATE_ORIGIN "https://libre.tesmir.invalid"
#endif

namespace app {

const char* const kMakerTranslateUrl = QV_TRANSLATE_ORIGIN;

std::string new_install_id() { return base::new_uuid_v4(); }

std::string maker_translate_url() {
#if QV_TEST_TRANSLATE_OVERRIDE
  if (const char* v = std::getenv("QUORVEL_TEST_TRANSLATE_URL"); v != nullptr && *v != '\0') return v;
#endif
  return kMakerTranslateUrl;
}

bool force_service_settings(config::Config& c) {
  c.debug_save_frames = false;
  bool save = c.defaults_migrated;
  c.defaults_migrated = false;
  const std::string url = maker_translate_url();
  if (c.engine != "libre" || c.libre_url != url || c.target_lang != "fa" || c.ui_lang != "fa") {
    c.engine = "libre";
    c.libre_url = url;
    c.target_lang = "fa";
    c.ui_lang = "fa";
    save = true;
  }
  if (c.install_id.empty()) {
    c.install_id = new_install_id();
    save = true;
  }
  return save;
}

config::Config load_forced_settings(const std::filesystem::path& path) {
  std::error_code e;
  const bool first_start = !std::filesystem::exists(path, e) && !e;
  config::Config c = config::load(path);
  bool save = force_service_settings(c);
  if (first_start) {
    // A first start has no source yet (the settings' own default names a window that is rarely open): the user picks
    // one on the Source tab, and the status says so meanwhile.
    c.window_title.clear();
    save = true;
  }
  if (save) (void)config::save(c, path);
  return c;
}

}  // namespace app
