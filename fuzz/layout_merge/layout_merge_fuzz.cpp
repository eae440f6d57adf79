// A layout document of any bytes merged into the default settings record playing its game: no crash, and the record
// that comes out normalises, writes and reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/config_round_trip.h"
#include "config/normalize.h"
#include "content_sync/run/merge.h"
#include "json/reader.h"

namespace {

struct NoEvents final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  config::Config start;
  start.target_lang = "fa";
  config::normalize(start);
  content_sync::SharedSettings settings(start);
  NoEvents events;
  screens::ScreenWords words;
  phrasebook::Phrasebook phrases;
  // A settings file that cannot be written: the merge's save fails and is dropped, nothing touches the disk.
  content_sync::merge_layout({events, settings, words, phrases}, "/proc/self/no-such-folder/config.json", *doc, 1, "fa",
                             "gta6");
  if (!fuzz_support::config_round_trips(settings.get())) std::abort();
  return 0;
}
