// A tokenizer.json over any bytes (up to the first zero byte; what follows it is the text to encode, or a fixed
// line): no crash; a tokenizer it accepts encodes the text, and the ids decode (with and without the special tokens)
// to valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/utf8.h"
#include "translate/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\0');
  const std::string_view doc = all.substr(0, cut);
  const std::string_view line =
      cut == std::string_view::npos ? std::string_view("Get in the car, \u00e9\u00e9 \u2014 now!") : all.substr(cut + 1);
  auto tokenizer = translate::Tokenizer::from_text(doc);
  if (!tokenizer) return 0;
  for (const bool special : {false, true}) {
    auto ids = tokenizer->encode(line, special);
    if (!ids) continue;
    for (const bool skip : {false, true}) {
      auto text = tokenizer->decode(*ids, skip);
      if (text && !text::is_valid_utf8(*text)) std::abort();
    }
  }
  return 0;
}
