/*
 * Loads the settings and overwrites the fields the program fixes itself. force_service_settings
 * reports whether the result differs in a way worth writing, and load_forced_settings saves only
 * then, so an ordinary start leaves the file alone.
 */
#include "main/settings.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/load.h"

namespace app {

std::string new_install_id() {
  std::uint8_t b[16] = {};
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // Marks the bytes as a random (version 4) UUID: a byte 6 of 0xAB becomes 0x4B, and byte 8 gets
  // the top bits 10.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string maker_translate_url() {
#if QV_TEST_TRANSLATE_OVERRIDE
  if (const char* v = std::getenv("QUORVEL_TEST_TRANSLATE_URL"); v != nullptr && *v != '\0') return v;
#endif
  return kMakerTranslateUrl;
}

bool force_service_settings(config::Config& c) {
  // Cleared on each load, but not by itself a reason to save.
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
  config::Config c = config::load(path);
  // A failed save is ignored; the caller still gets the forced values.
  if (force_service_settings(c)) (void)config::save(c, path);
  return c;
}

}  // namespace app
