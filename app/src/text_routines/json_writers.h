// The JSON forms of the small records that commands send to pages. Each writes one object into the text being built,
// members in the record's fixed order.
#pragma once

#include "json/writer.h"
#include "memory/langs.h"

namespace app {

// {"code", "name", "native", "rtl", "google", "azure", "deepl", "libre", "local" (null without a model), "fonts"}.
void write_lang_info(json::Writer& w, const translate::LangInfo& l);

}  // namespace app
