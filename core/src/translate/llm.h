#pragma once
// What the language-model requests share: the target description, the reasoning effort, the price table and the
// cost it adds, the missing-key message, the text of an Anthropic answer, and the reading of a block or mark number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/types.h"
#include "json/value.h"
#include "translate/translator.h"

namespace translate {

enum class LlmService { Anthropic, OpenAi };

// An optional "+" and one or more decimal digits whose value fits in 64 bits; none for anything else.
std::optional<std::uint64_t> plain_number(std::string_view q);

// The target language as the prompts describe it: the chosen dialect for Arabic, else "{name} ({native}), natural
// and readable".
std::string target_description(const config::Config& settings);

// "none" for the quick OpenAI models (names holding "luna" or "terra"), else "low".
std::string openai_effort(std::string_view model);

// Adds the cost of one answered request (its "usage" tokens at the model's prices per million) to the Translator's.
void add_llm_cost(Translator& t, const json::Value& answer, LlmService service, std::string_view model);

// "Enter your {what} in Settings → Translator."
base::Error missing_key(std::string_view what);

// The "text" of the "content" parts of type "text", joined without separator; empty when "content" is no array.
std::string anthropic_answer_text(const json::Value& answer);

}  // namespace translate
