#include "card_sound/choice.h"

#include <algorithm>

#include "text/text.h"

namespace card_sound {

std::vector<std::string> sorted_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// The maximal runs of alphanumeric characters of at least three bytes.
std::vector<std::string> long_words(const std::string& s) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    if (end - start >= 3) words.push_back(s.substr(start, end - start));
  };
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_char(s, pos);
    if (!text::is_alnum(c)) {
      close(at);
      start = pos;
    }
  }
  close(s.size());
  return words;
}

}  // namespace

Choice choose_input(const std::vector<std::string>& inputs, const std::string& device, const std::string& configured) {
  if (!configured.empty()) {
    if (std::find(inputs.begin(), inputs.end(), configured) != inputs.end()) return {Choice::Kind::Chosen, configured};
    return {Choice::Kind::Missing, configured};
  }
  const std::string d = text::to_lower(device);
  std::vector<std::string> lowered;
  lowered.reserve(inputs.size());
  for (const auto& name : inputs) lowered.push_back(text::to_lower(name));
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (lowered[i].find(d) != std::string::npos) return {Choice::Kind::Chosen, inputs[i]};
  const auto words = long_words(d);
  if (words.empty()) return {};
  std::size_t best = 0;
  const std::string* chosen = nullptr;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto score = static_cast<std::size_t>(std::count_if(
        words.begin(), words.end(), [&](const std::string& w) { return lowered[i].find(w) != std::string::npos; }));
    if (score * 2 > words.size() && score >= best) {
      best = score;
      chosen = &inputs[i];
    }
  }
  if (chosen == nullptr) return {};
  return {Choice::Kind::Chosen, *chosen};
}

}  // namespace card_sound
