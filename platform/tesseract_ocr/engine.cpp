#include "tesseract_ocr/engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "tesseract_ocr/game_text.h"

// libgomp's call (the runtime Tesseract runs on), declared here so that any compiler's OpenMP header can stay out
extern "C" void omp_set_max_active_levels(int max_levels);

namespace tesseract_ocr {

namespace {
// Engine set-up is serialised: Tesseract reads shared parameter tables while it loads a language. The lock guards
// that library state, not a member here, so it stays a plain std::mutex.
std::mutex g_init_lock;
}  // namespace

void serial_on_this_thread() { omp_set_max_active_levels(0); }

std::vector<std::filesystem::path> default_tessdata_dirs() {
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env != nullptr && *env != '\0') {
    return {std::filesystem::path(env)};
  }
  return {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata",
          "/usr/local/share/tessdata"};
}

std::optional<std::filesystem::path> find_tessdata(const std::vector<std::filesystem::path>& dirs,
                                                   std::string_view lang) {
  for (const auto& d : dirs) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(d / (std::string(lang) + ".traineddata"), ec)) return d;
  }
  return std::nullopt;
}

struct Engine::Impl {
  tesseract::TessBaseAPI api;
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() {
  if (impl_) impl_->api.End();
}

base::Result<std::unique_ptr<Engine>> Engine::open(const std::filesystem::path& tessdata, const std::string& lang) {
  auto impl = std::make_unique<Impl>();
  {
    std::lock_guard guard(g_init_lock);
    // Messages Tesseract would print while it loads and reads go nowhere.
    const std::vector<std::string> keys = {"debug_file"};
    const std::vector<std::string> values = {"/dev/null"};
    if (impl->api.Init(tessdata.string().c_str(), lang.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys, &values,
                       false) != 0) {
      return base::Error("cannot load the language \"" + lang + "\" from " + tessdata.string());
    }
  }
  impl->api.SetPageSegMode(tesseract::PSM_AUTO);
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

namespace {

// The words of the last recognition, in reading order, with their lines numbered from 0.
void collect_words(tesseract::TessBaseAPI& api, std::vector<Word>& words) {
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  std::uint32_t line = 0;
  bool seen_line = false;
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      if (seen_line) ++line;
      seen_line = true;
    }
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    int l = 0, t = 0, r = 0, b = 0;
    if (!text || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
    Word w;
    w.text = text.get();
    if (w.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    w.left = l;
    w.top = t;
    w.width = r - l;
    w.height = b - t;
    w.line = line;
    w.confidence = it->Confidence(tesseract::RIL_WORD);
    words.push_back(std::move(w));
  } while (it->Next(tesseract::RIL_WORD));
}

base::Status check_size(std::uint32_t width, std::uint32_t height) {
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return base::Error("picture larger than " + std::to_string(kMaxImageSide) + " pixels");
  }
  return {};
}

}  // namespace

bool keep_word(const Word& word, int text_height) {
  if (word.confidence < 30.0f) return false;
  const bool letters = std::all_of(word.text.begin(), word.text.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '\'';
  });
  if (word.confidence < 45.0f && !letters) return false;
  const bool any_alnum = std::any_of(word.text.begin(), word.text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
  // Marks that stand alone in game text; any other word without a letter or digit came from a shape.
  static const char* const kMarks[] = {"-", "&", "...", "\u2013", "\u2014", "\u2026"};
  if (!any_alnum) {
    return word.confidence >= 65.0f &&
           std::any_of(std::begin(kMarks), std::end(kMarks), [&](const char* m) { return word.text == m; });
  }
  // Short words in capitals or signs are what shapes are read as most often; the model is sure of real ones.
  const bool lower = std::all_of(word.text.begin(), word.text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (word.text.size() <= 2 && !lower && word.confidence < 75.0f) return false;
  if (word.confidence >= 65.0f) return true;
  return text_height <= 0 || (word.height >= text_height * 0.4 && word.height <= text_height * 2.2);
}

base::Result<std::vector<Word>> Engine::read_grey(const std::uint8_t* grey, std::uint32_t width,
                                                  std::uint32_t height) {
  std::vector<Word> words;
  if (width == 0 || height == 0 || grey == nullptr) return words;
  if (auto fits = check_size(width, height); !fits) return std::move(fits).error();
  auto& api = impl_->api;
  serial_on_this_thread();
  api.SetImage(grey, static_cast<int>(width), static_cast<int>(height), 1, static_cast<int>(width));
  api.SetSourceResolution(70);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return base::Error("recognition failed");
  }
  collect_words(api, words);
  api.Clear();
  return words;
}

namespace {

// The words of one reading of a cleaned picture that count as text, in the input's pixels, their lines numbered on
// from `first_line`; returns the number of lines they take.
std::uint32_t keep_read_words(std::vector<Word>& read, const GameTextPicture& clean, std::uint32_t first_line,
                              std::vector<Word>& words) {
  std::vector<Word> kept;
  for (Word& w : read) {
    const double x0 = clean.to_input(w.left), y0 = clean.to_input(w.top);
    const double x1 = clean.to_input(w.left + w.width), y1 = clean.to_input(w.top + w.height);
    w.left = static_cast<int>(std::floor(std::max(0.0, x0)));
    w.top = static_cast<int>(std::floor(std::max(0.0, y0)));
    w.width = std::max(1, static_cast<int>(std::ceil(x1)) - w.left);
    w.height = std::max(1, static_cast<int>(std::ceil(y1)) - w.top);
    // A bar alone is the capital I of a plain face (game text has no pipe of its own): "|" and "|'ll" read as I.
    if (w.text == "|" || w.text.rfind("|'", 0) == 0 || w.text.rfind("|\u2019", 0) == 0) w.text[0] = 'I';
    if (keep_word(w, clean.text_height)) kept.push_back(std::move(w));
  }
  // A reading the model is unsure of as a whole (mean confidence over the characters below 60) came from a busy
  // picture, not from text.
  double weighted = 0.0;
  std::size_t chars = 0;
  for (const Word& w : kept) {
    weighted += static_cast<double>(w.confidence) * static_cast<double>(w.text.size());
    chars += w.text.size();
  }
  if (chars > 0 && weighted < 60.0 * static_cast<double>(chars)) return 0;
  // Lines numbered on again after dropped words.
  std::uint32_t next = first_line, last = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0 && kept[i].line != last) ++next;
    last = kept[i].line;
    kept[i].line = next;
    words.push_back(std::move(kept[i]));
  }
  return kept.empty() ? 0 : next - first_line + 1;
}

}  // namespace

base::Result<std::vector<Word>> Engine::read_game_text(const std::uint8_t* grey, std::uint32_t width,
                                                       std::uint32_t height) {
  std::vector<Word> words;
  if (width == 0 || height == 0 || grey == nullptr) return words;
  if (auto fits = check_size(width, height); !fits) return std::move(fits).error();
  thread_local GameTextPicture kept;  // its buffer serves the thread's next picture, unless it held a screen's
  struct ReleaseLarge {
    GameTextPicture& picture;
    ~ReleaseLarge() {
      if (picture.grey.size() > (std::size_t{4} << 20)) picture = GameTextPicture{};
    }
  } release{kept};
  GameTextPicture& clean = kept;
  clean_game_text(grey, width, height, clean);
  if (!clean.has_text()) return words;
  if (auto fits = check_size(clean.width, clean.height); !fits) return std::move(fits).error();
  auto& api = impl_->api;
  serial_on_this_thread();
  // Each block of text on a screen (a title, a paragraph, a menu) is read line by line as one block; an area drawn
  // around text (a few centred lines of a subtitle), or a screen whose text is one block, is read whole that way.
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api.SetImage(clean.grey.data(), static_cast<int>(clean.width), static_cast<int>(clean.height), 1,
               static_cast<int>(clean.width));
  api.SetSourceResolution(70);
  bool ok = true;
  std::uint32_t lines = 0;
  const std::size_t reads = clean.blocks.size() > 1 ? clean.blocks.size() : 1;
  for (std::size_t i = 0; i < reads && ok; ++i) {
    if (reads > 1) {
      const GameTextPicture::Block& b = clean.blocks[i];
      api.SetRectangle(b.left, b.top, b.width, b.height);
    }
    ok = api.Recognize(nullptr) == 0;
    std::vector<Word> read;
    if (ok) collect_words(api, read);
    lines += keep_read_words(read, clean, lines, words);
  }
  api.Clear();
  api.SetPageSegMode(tesseract::PSM_AUTO);
  if (!ok) return base::Error("recognition failed");
  return words;
}

EnginePool::EnginePool(std::filesystem::path tessdata, std::string lang)
    : tessdata_(std::move(tessdata)), lang_(std::move(lang)) {}

base::Result<std::unique_ptr<Engine>> EnginePool::take() {
  {
    base::MutexLock guard(lock_);
    if (!idle_.empty()) {
      auto e = std::move(idle_.back());
      idle_.pop_back();
      return e;
    }
  }
  auto e = Engine::open(tessdata_, lang_);
  if (e) {
    base::MutexLock guard(lock_);
    ++made_;
  }
  return e;
}

void EnginePool::give_back(std::unique_ptr<Engine> engine) {
  if (!engine) return;
  base::MutexLock guard(lock_);
  idle_.push_back(std::move(engine));
}

std::size_t EnginePool::engines_made() const {
  base::MutexLock guard(lock_);
  return made_;
}

}  // namespace tesseract_ocr
