// The settings the main program forces at every start: the maker's translation service into Persian, an install
// id, and no frame saving carried over from the last run.
#pragma once

#include <filesystem>
#include <string>

#include "config/types.h"

namespace app {

// The translation service (scheme and host, no path): the one address of it in the program, the build setting
// QV_TRANSLATE_ORIGIN (the maker's service unless the build names its own).
extern const char* const kMakerTranslateUrl;

// The address the start forces into `libre_url`: the maker's service. Test and benchmark builds take it from
// QUORVEL_TEST_TRANSLATE_URL when that is set (a loopback translation service of the test's own).
std::string maker_translate_url();

// A new random version-4 UUID in its hyphenated lower-case form.
std::string new_install_id();

// Applies the forced values to `c` and tells whether the record must be saved: the four service values when any of
// them differs, a new install id when it was empty, or the loader's one-shot upgrade mark (which is cleared).
// `debug_save_frames` is turned off without asking for a save.
bool force_service_settings(config::Config& c);

// Loads the settings from `path`, forces them and saves when needed (a failed save is ignored). A first start (no file
// at `path`) starts with no source: `window_title` empty.
config::Config load_forced_settings(const std::filesystem::path& path);

}  // namespace app
