#pragma once
// Generated game dialogue for the benchmarks: lines of words drawn with Zipf-like frequencies.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace bench_support {

// A vocabulary whose words are drawn with Zipf-like frequencies, as in game dialogue.
struct Corpus {
  std::vector<std::string> words;
  std::vector<double> cumulative;
  std::mt19937 rng{20240611};

  Corpus() {
    const char* letters = "abcdefghijklmnoprstuvwyaeiouaeioulnrst";
    for (int i = 0; i < 6000; ++i) {
      std::string w;
      const int len = 2 + static_cast<int>(rng() % 8);
      for (int k = 0; k < len; ++k) w.push_back(letters[rng() % 38]);
      words.push_back(w);
    }
    double sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      sum += 1.0 / static_cast<double>(i + 1);
      cumulative.push_back(sum);
    }
  }
  const std::string& word() {
    const double x = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
    return words[static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin())];
  }
  std::string line() {
    std::string s;
    const int n = 3 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      std::string w = word();
      if (i == 0) w[0] = static_cast<char>(w[0] - 32);
      s += w;
    }
    if (rng() % 4 == 0) {
      s.push_back(' ');
      s.append(std::to_string(rng() % 100));
    }
    s += (rng() % 2) ? "." : "!";
    return s;
  }
};

}  // namespace bench_support
