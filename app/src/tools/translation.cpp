/*
 * Sets up translation for the tools and runs single lines through it. The setup builds the context
 * first, then the translator on it, then on request the memory with the offline pack saved into
 * it; a line is then answered from that memory or, failing that, by the translator. Memory and
 * translator are passed into the line translation by reference, so one setup serves a whole run.
 */
#include "tools/translation.h"

#include <iostream>
#include <utility>

#include "config/access.h"
#include "content_sync/shared_pack.h"
#include "folders/folders.h"
#include "memory/learn.h"
#include "memory/segments.h"
#include "memory/store.h"
#include "snapshot/snapshot.h"
#include "translate/fixed_terms.h"
#include "translate/line.h"

namespace app {
namespace {

// The services of this build; test builds send the maker's service to the address and trust anchor the environment
// names (QUORVEL_TEST_SERVICE_ORIGIN, QUORVEL_TEST_MAKER_CA).
translate::ContextOptions tool_context_options(const config::EnvReader& env) {
  translate::ContextOptions o;
#if QV_TOOLS_TEST_OVERRIDE
  // A variable that is set but empty counts as unset; one value replaces both the service and the
  // maker origin.
  if (const char* v = env("QUORVEL_TEST_SERVICE_ORIGIN"); v && *v) o.origins.service = o.origins.maker = v;
  if (const char* v = env("QUORVEL_TEST_MAKER_CA"); v && *v) o.origins.ca_file = v;
#else
  (void)env;
#endif
  return o;
}

}  // namespace

ToolResult<std::unique_ptr<ToolTranslation>> tool_translation(config::Config settings, bool with_memory,
                                                              const config::EnvReader& env) {
  auto t = std::make_unique<ToolTranslation>();
  // The context sits behind a pointer and is declared before the translator in ToolTranslation, so
  // it keeps its address when the result is moved and is destroyed after the translator.
  t->context = std::make_unique<translate::Context>(tool_context_options(env));
  auto made = translate::new_translator(*t->context, local_model_dir(env));
  if (!made) return std::move(made).error();
  t->translator.emplace(std::move(made).value());
  const std::string lang = settings.target_lang;
  if (!with_memory) {
    t->settings = std::move(settings);
    return t;
  }
  t->memory = memory::load_files(translation_db_dir(env), lang);
  if (auto pack = content_sync::load_offline_pack(data_dir(env), config::active_game(settings), lang)) {
    // A failed save does not fail the setup: it is reported on standard error and the run goes on
    // with the memory as the call left it.
    if (const std::error_code ec = memory::save_store(t->memory, lang, std::move(*pack))) {
      std::cerr << "the translation memory's store could not be written: " << ec.message() << "\n";
    }
  }
  t->settings = std::move(settings);
  return t;
}

ToolResult<std::vector<memory::Segment>> tool_translate_line(translate::Translator& translator,
                                                             memory::TranslationMemory& memory,
                                                             const config::Config& settings, std::string_view text,
                                                             const std::vector<memory::Segment>& segments,
                                                             const ToolLineSink& sink) {
  std::vector<std::string> icons;
  std::vector<memory::Segment> highlights;
  std::vector<memory::Span> spans;
  for (const memory::Segment& s : segments) {
    // Icons carry a tag too, so they must be tested first or they would be taken for highlights.
    // Untagged pieces add nothing here, since their words are already in the text.
    if (s.is_icon()) {
      icons.emplace_back(s.icon_name());
    } else if (s.tag) {
      highlights.push_back(s);
      spans.emplace_back(s.text, *s.tag);
    }
  }
  const translate::StatusReporter quiet = [](const std::string&) {};
  // A memory loaded for another language is not asked, as its entries would be in the wrong
  // language.
  if (memory.language == settings.target_lang) {
    if (auto hit = memory::lookup_for_app(memory, text, icons, spans)) {
      if (sink) sink("From memory (" + hit->second + ")");
      auto shown = translate::translate_segments(translator, settings, std::move(hit->first), highlights, quiet);
      return translate::replace_listed_words(settings.target_lang, std::move(shown));
    }
  }
  return translate::translate_text(translator, settings, text, highlights, icons, quiet);
}

std::string joined_texts(const std::vector<memory::Segment>& segments) {
  std::string out;
  for (const memory::Segment& s : segments) out += s.text;
  return out;
}

std::optional<std::vector<memory::Segment>> snapshot_tool_lookup(memory::TranslationMemory& memory,
                                                                 std::string_view target_lang, std::string_view text) {
  return snapshot::reviewed_lookup(memory, target_lang, text);
}

}  // namespace app
