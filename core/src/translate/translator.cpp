/*
 * Builds a Translator with its own HTTP client, made from the context's options, and empty caches;
 * it keeps only a pointer to the context.
 */
#include "translate/translator.h"

namespace translate {

base::Result<Translator> new_translator(Context& context, std::filesystem::path model_folder) {
  // The client's own error is not passed on: the caller gets the fixed text.
  base::Result<http::Client> client = http::Client::make(context.client_options());
  if (!client) return base::Error("http client");
  return Translator{.context = &context,
                    .model_folder = std::move(model_folder),
                    .lang_key = {},
                    .earlier_lines = {},
                    .local_failure = std::nullopt,
                    .local_model = nullptr,
                    .clock = {},
                    .http = std::move(client).value(),
                    .line_cache = {},
                    .highlight_cache = {},
                    .cost = 0,
                    .translations = 0};
}

}  // namespace translate
