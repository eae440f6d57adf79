#pragma once
// Tesseract behind a small interface: finding the language data, one engine (used by one thread at a time) and a
// pool that hands each calling thread an engine of its own. No Tesseract header leaks out of this folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"

namespace tesseract_ocr {

// One word as Tesseract reads it: its text, its box in picture pixels, the number of its text line (0, 1, 2, ... in
// Tesseract's reading order) and Tesseract's confidence (0..100).
struct Word {
  std::string text;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::uint32_t line = 0;
  float confidence = 0.0f;
};

// The folders searched for "<lang>.traineddata": $TESSDATA_PREFIX alone when it is set, else Debian's folders.
std::vector<std::filesystem::path> default_tessdata_dirs();

// The first of `dirs` that holds "<lang>.traineddata" as a regular file.
std::optional<std::filesystem::path> find_tessdata(const std::vector<std::filesystem::path>& dirs,
                                                   std::string_view lang);

// The largest width or height in pixels that an engine reads.
inline constexpr std::uint32_t kMaxImageSide = 32767;

// Makes Tesseract's internal parallel loops run on the calling thread alone. Reads run concurrently on engines of
// their own, one per reading thread; the library's own worker threads would only compete with them (and spin while
// they wait), which costs several times the reading time on a busy machine. Every read calls this first.
void serial_on_this_thread();

// Whether a word read from a cleaned picture is text: not when Tesseract is unsure of it (confidence below 30, or
// below 45 for a word that is not all letters); not
// when it has no letter or digit, unless it is a mark that stands alone in game text (a dash, "&", dots) read with
// confidence 65 or more; not a word of one or two characters other than small letters read with confidence below
// 75; and not when it is fairly
// unsure (below 65) and its height (input pixels) is far from the text's letter height (below 0.4 or above 2.2
// times it).
bool keep_word(const Word& word, int text_height);

// One Tesseract engine. Not safe for two threads at once.
class Engine {
 public:
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Loads the language from the folder.
  static base::Result<std::unique_ptr<Engine>> open(const std::filesystem::path& tessdata, const std::string& lang);

  // Reads a grey picture (1 byte per pixel, rows packed, `width` x `height`): its words, or the error when the
  // recognition fails; an empty picture or one without text gives no words.
  base::Result<std::vector<Word>> read_grey(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

  // Reads game text in a grey picture: the text is cleaned first (clean_game_text: its ink alone, dark on white, at
  // the model's letter height), each of its blocks is read as one block of lines (a picture whose text is one block,
  // as a subtitle area's is, is read whole), and the words that the confidence and their shape mark as read from
  // texture are dropped (keep_word); a block whose reading has a mean confidence over its characters below 60 is
  // dropped whole. Words come block by block in reading order, their lines numbered on across the blocks. Boxes are
  // in the given picture's pixels. A picture without text gives no words.
  base::Result<std::vector<Word>> read_game_text(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

 private:
  struct Impl;
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Engines of one language. `take` gives an engine that no other thread holds (an idle one, or a new one); `give_back`
// returns it for the next caller. So each thread that reads at the same time works on its own engine, and engines
// are made only as often as reads overlap.
class EnginePool {
 public:
  EnginePool(std::filesystem::path tessdata, std::string lang);
  base::Result<std::unique_ptr<Engine>> take();
  void give_back(std::unique_ptr<Engine> engine);
  std::size_t engines_made() const;

 private:
  const std::filesystem::path tessdata_;
  const std::string lang_;
  mutable base::Mutex lock_;
  std::vector<std::unique_ptr<Engine>> idle_ QV_GUARDED_BY(lock_);
  std::size_t made_ QV_GUARDED_BY(lock_) = 0;
};

// Takes an engine from the pool for one scope and gives it back at the end.
class PooledEngine {
 public:
  explicit PooledEngine(EnginePool& pool) : pool_(pool), engine_(pool.take()) {}
  ~PooledEngine() {
    if (engine_) pool_.give_back(std::move(engine_).value());
  }
  PooledEngine(const PooledEngine&) = delete;
  PooledEngine& operator=(const PooledEngine&) = delete;
  Engine* get() const { return engine_ ? engine_->get() : nullptr; }
  explicit operator bool() const { return engine_.ok(); }
  // Why no engine could be had (only when there is none).
  const base::Error& error() const { return engine_.error(); }

 private:
  EnginePool& pool_;
  base::Result<std::unique_ptr<Engine>> engine_;
};

}  // namespace tesseract_ocr
