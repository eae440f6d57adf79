/*
 * Two command-line translations that build a translator from the user's settings with the
 * translation memory left out, so a stored line does not answer here. Both pass a status reporter
 * that drops what it is told, print results through the output's lines and setup errors through
 * its diagnostics, and return an exit code.
 */
#include "tools/translate_tools.h"

#include "json/writer.h"
#include "memory/segments.h"
#include "tools/setup.h"
#include "tools/translation.h"
#include "translate/line.h"

namespace app {
int tool_translate(const std::vector<std::string>& texts, const ToolOutput& io) {
  if (texts.empty()) {
    io.diag("usage: --translate <text>...");
    return 2;
  }
  auto t = tool_translation(load_tool_settings(), false);
  if (!t) {
    io.diag("error: " + t.error().text());
    return 1;
  }
  const translate::StatusReporter quiet = [](const std::string&) {};
  // Each text in turn: its translation on the results, or why it has none on the diagnostics.
  int code = 0;
  // A failed text only sets the code and the loop goes on: with three texts and the second
  // failing, two results are printed and 1 is returned.
  for (const std::string& text : texts) {
    auto r = translate::translate_text(*(*t)->translator, (*t)->settings, text, {}, {}, quiet);
    if (r) {
      io.line(text + "\n  -> " + joined_texts(*r));
    } else {
      io.diag(text + "\n  !! " + r.error().text());
      code = 1;
    }
  }
  return code;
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
