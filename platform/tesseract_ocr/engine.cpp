#include "tesseract_ocr/engine.h"

#include <tesseract/baseapi.h>
#include <omp.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <system_error>

namespace tesseract_ocr {

namespace {
// Engine set-up is serialised: Tesseract reads shared parameter tables while it loads a language.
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

std::unique_ptr<Engine> Engine::open(const std::filesystem::path& tessdata, const std::string& lang,
                                     std::string* error) {
  auto impl = std::make_unique<Impl>();
  {
    std::lock_guard guard(g_init_lock);
    // Messages Tesseract would print while it loads and reads go nowhere.
    const std::vector<std::string> keys = {"debug_file"};
    const std::vector<std::string> values = {"/dev/null"};
    if (impl->api.Init(tessdata.string().c_str(), lang.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys, &values,
                       false) != 0) {
      if (error) *error = "cannot load the language \"" + lang + "\" from " + tessdata.string();
      return nullptr;
    }
  }
  impl->api.SetPageSegMode(tesseract::PSM_AUTO);
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

bool Engine::read_grey(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height, std::vector<Word>& words,
                       std::string* error) {
  words.clear();
  if (width == 0 || height == 0 || grey == nullptr) return true;
  if (width > kMaxImageSide || height > kMaxImageSide) {
    if (error) *error = "picture larger than " + std::to_string(kMaxImageSide) + " pixels";
    return false;
  }
  auto& api = impl_->api;
  serial_on_this_thread();
  api.SetImage(grey, static_cast<int>(width), static_cast<int>(height), 1, static_cast<int>(width));
  api.SetSourceResolution(70);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    if (error) *error = "recognition failed";
    return false;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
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
  api.Clear();
  return true;
}

EnginePool::EnginePool(std::filesystem::path tessdata, std::string lang)
    : tessdata_(std::move(tessdata)), lang_(std::move(lang)) {}

std::unique_ptr<Engine> EnginePool::take(std::string* error) {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      auto e = std::move(idle_.back());
      idle_.pop_back();
      return e;
    }
  }
  auto e = Engine::open(tessdata_, lang_, error);
  if (e) {
    std::lock_guard guard(lock_);
    ++made_;
  }
  return e;
}

void EnginePool::give_back(std::unique_ptr<Engine> engine) {
  if (!engine) return;
  std::lock_guard guard(lock_);
  idle_.push_back(std::move(engine));
}

std::size_t EnginePool::engines_made() const {
  std::lock_guard guard(lock_);
  return made_;
}

}  // namespace tesseract_ocr
