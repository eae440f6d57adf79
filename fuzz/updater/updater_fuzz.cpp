// The update manifest's reader and the version rule over any bytes: no crash; an offered update names a version newer
// than the running one with notes of at most 2000 characters; white space around a version text changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto v = updater::parse_version(input);
  if (updater::parse_version(" " + std::string(input) + "\n") != v) std::abort();
  if (updater::storable_version(input) && !v) std::abort();

  static const updater::Settings settings;
  auto found = updater::read_manifest(input, settings);
  if (found && *found) {
    const updater::UpdateInfo& u = **found;
    const auto offered = updater::parse_version(u.version);
    if (!offered || !(*offered > *updater::parse_version(settings.running_version))) std::abort();
    if (text::first_invalid_utf8(u.notes) != u.notes.size()) std::abort();
    std::size_t chars = 0;
    for (std::size_t i = 0; i < u.notes.size(); ++i) chars += (static_cast<unsigned char>(u.notes[i]) & 0xC0) != 0x80;
    if (chars > 2000) std::abort();
  }
  return 0;
}
