#pragma once
// The recogniser pair that the core is given, and the choice of the entry that reads a page.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/recognizer.h"

namespace config {
struct Config;
}

namespace ocr {

// One entry of a short chain of recognisers. The pair given to the core is a head holding the system OCR
// (primary_by_default true) with one secondary entry holding the model-based reader (is_secondary true).
struct OcrEngines {
  std::unique_ptr<Recognizer> recognizer;
  std::unique_ptr<OcrEngines> secondary;
  bool is_secondary = false;
  bool primary_by_default = false;
};

// The head with a new secondary entry for `second` (no secondary of its own); an earlier secondary is dropped.
OcrEngines attach_secondary(OcrEngines head, std::unique_ptr<Recognizer> second);

// attach_secondary, then the head's primary_by_default is set.
OcrEngines new_engines(OcrEngines head, std::unique_ptr<Recognizer> second);

// The secondary when there is one and it is ready, else the primary.
const OcrEngines& pick_recognizer(const OcrEngines& pair);

// The entry for one named page: the primary when the stored preferences map the page to "system", otherwise
// (no preferences, no entry, "paddle" or any other name) pick_recognizer.
const OcrEngines& recognizer_for_page(const OcrEngines& pair, std::string_view page);

// The entry for a page record's keys; leaves this thread's page reader mark (0 none, 1 "system", 2 "paddle").
// "pause_map" and "pause_map_box" never count. Before any preferences are stored, the primary when the head is
// primary_by_default, else pick_recognizer.
const OcrEngines& recognizer_for_pages(const OcrEngines& pair, const std::vector<std::string>& pages);

// The entry for a reader key of the settings ("area:help", "area:" + area id, "chat", "bubble"): the secondary when
// the settings ask for the model-based reader for that key (config::reader_for_here: this platform reads subtitles
// and instructions with it unless the settings say "system") and it is ready, else the primary.
const OcrEngines& recognizer_for_reader_key(const OcrEngines& pair, const config::Config& settings,
                                            std::string_view key);

// The mark that the last recognizer_for_pages on this thread left.
int page_reader_mark();

// Replaces the stored per-page preferences (page key -> reader name) whole.
void set_page_recognizers(std::map<std::string, std::string> readers);

// Forgets the stored preferences, as at process start. For tests.
void reset_page_recognizers_for_tests();

}  // namespace ocr
