// Whole-screenshot translation by outside services: a language model given the picture and the numbered text blocks
// that the recogniser read on it (one request, one translation a block number back), and the two picture-in,
// picture-out services, Azure's document translation and Google's Gemini image model.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "json/value.h"
#include "translate/translator.h"

namespace translate {

// The time limits of the requests: a language model writing a whole screen's translations, Azure and Gemini.
inline constexpr std::chrono::milliseconds kScreenshotLlmTimeout{120'000};
inline constexpr std::chrono::milliseconds kAzurePictureTimeout{90'000};
inline constexpr std::chrono::milliseconds kGeminiPictureTimeout{120'000};

// The multipart boundary of the Azure request.
inline constexpr std::string_view kAzureBoundary = "----quorvel-snapshot-7d1f";

// (block number, English text), in block order.
using SnapshotBlockTexts = std::vector<std::pair<std::uint64_t, std::string>>;

// The system and user texts of the language-model request.
struct ScreenshotPrompt {
  std::string system;
  std::string user;
};
ScreenshotPrompt screenshot_prompt(const config::Config& settings, const SnapshotBlockTexts& blocks);

// One request to the language model of the settings (OpenAI when `engine` is "openai", else Anthropic) with the
// picture (Base64 of a JPEG) before the numbered blocks; the block numbers of the answer's JSON object mapped to
// their trimmed texts. The request's cost is added to the Translator's once it is answered.
base::Result<std::map<std::uint64_t, std::string>> translate_snapshot_blocks(
    Translator& t, const config::Config& settings, std::string_view picture_base64, const SnapshotBlockTexts& blocks,
    std::chrono::milliseconds timeout = kScreenshotLlmTimeout);

// The block numbers of the answer text's JSON object (from its first "{" to its last "}").
base::Result<std::map<std::uint64_t, std::string>> read_block_translations(std::string_view answer);

// A translated picture: its bytes and MIME type.
struct TranslatedPicture {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

// The endpoint message's example address.
inline constexpr std::string_view kAzureEndpointMessage =
    "the Azure endpoint must be your resource's address, like https://<your-resource>.cognitiveservices.azure.com";

// The Azure request's multipart body around the PNG bytes.
std::string azure_picture_body(std::span<const std::uint8_t> png);

// The PNG picture translated by Azure's document translation at the endpoint (an https address of the user's own
// resource).
base::Result<TranslatedPicture> azure_translate_picture(Translator& t, std::string_view endpoint, std::string_view key,
                                                        std::string_view target_lang,
                                                        std::span<const std::uint8_t> png,
                                                        std::chrono::milliseconds timeout = kAzurePictureTimeout);

// The aspect ratio asked of Gemini: of 16:9, 4:3, 3:2, 1:1, 21:9 and 16:10 the nearest to width / height (a height of
// 0 counting as 1), the earlier one on a tie.
std::string gemini_aspect(std::uint32_t width, std::uint32_t height);

// The first picture data in the answer, searched depth-first (arrays in order, objects by member name): the "data"
// string of an object whose "type" is "image". Null when there is none.
const std::string* find_gemini_picture(const json::Value& answer);

// The JPEG picture (width x height before scaling) redrawn by the Gemini image model as if the game were localised.
base::Result<TranslatedPicture> gemini_translate_picture(Translator& t, std::string_view key, std::string_view model,
                                                         std::string_view target_lang,
                                                         std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                                         std::uint32_t height,
                                                         std::chrono::milliseconds timeout = kGeminiPictureTimeout);

}  // namespace translate
