#include "tools/translate_tools.h"

#include "json/writer.h"
#include "memory/segments.h"
#include "tools/setup.h"
#include "tools/translation.h"
#include "translate/line.h"

namespace app {
int tool_translate(const std::vector<std::string>& texts, const ToolOutput& io) {
  auto t = tool_translation(load_tool_settings(), false);
  const translate::StatusReporter quiet = [](const std::string&) {};
  for (const std::string& text : texts) {
    if (!t) {
      io.line(text + "\n  !! " + t.error().text());
      continue;
    }
    auto r = translate::translate_text(*(*t)->translator, (*t)->settings, text, {}, {}, quiet);
    io.line(r ? text + "\n  -> " + joined_texts(*r) : text + "\n  !! " + r.error().text());
  }
  return 0;
}

int tool_test_recolor(const std::string& source, const std::string& translation, const ToolOutput& io) {
  auto t = tool_translation(load_tool_settings(), false);
  if (!t) {
    io.diag("error: " + t.error().text());
    return 1;
  }
  const translate::StatusReporter quiet = [](const std::string&) {};
  const auto segments = translate::translate_segments(*(*t)->translator, (*t)->settings,
                                                      {{translation, std::string("#7ed957")}},
                                                      {{source, std::nullopt}}, quiet);
  io.line(json::to_string(live::segments_json(segments)));
  return 0;
}

}  // namespace app
