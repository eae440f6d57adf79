#pragma once
// The shared pack "shared-{game}-{language}.bin" that reaches the data folder from outside: one gzip stream of
// memory entries, one JSON line each. The content sync takes it into the memory once and deletes it; the developer
// tools read it where it lies.

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/entry.h"
#include "memory/memory.h"

namespace content_sync {

// The lines read from a shared pack, owning their texts: the keys (normalised) and translations of all lines lie in
// one buffer, and the few lines with a count or alternatives keep those in a whole entry beside it. The views of a
// line stay valid as long as the pack, also across a move; a pack cannot be copied (the views would point into the
// original).
class SharedPack {
 public:
  struct Line {
    std::string_view en;  // the key, normalised and not empty
    std::string_view ar;  // not blank
    const memory::Entry* extra = nullptr;  // the line's count and alternatives, when it has any
  };

  SharedPack() = default;
  SharedPack(SharedPack&&) noexcept = default;
  SharedPack& operator=(SharedPack&&) noexcept = default;
  SharedPack(const SharedPack&) = delete;
  SharedPack& operator=(const SharedPack&) = delete;

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const Line& operator[](std::size_t i) const { return lines_[i]; }
  const Line& front() const { return lines_.front(); }
  std::vector<Line>::const_iterator begin() const { return lines_.begin(); }
  std::vector<Line>::const_iterator end() const { return lines_.end(); }

  // The line as a memory entry with the source "reviewed".
  static memory::Entry entry(const Line& line);
  // Every line as entry() makes it, in order.
  std::vector<memory::Entry> entries() const;

 private:
  friend class SharedPackBuilder;
  std::vector<char> text_;  // a vector's move hands its buffer over, so the lines' views stay where they are
  std::vector<memory::Entry> extras_;
  std::vector<Line> lines_;
};

// The lines of a shared pack's bytes, in line order, each with its key normalised; lines that are no entry, or
// whose key is empty or translation blank, are skipped (keys are not merged). None when the bytes are no gzip
// stream, inflate past 512 MiB or are not UTF-8.
std::optional<SharedPack> read_shared_pack(std::string_view bytes);

// "{folder}/shared-{game}-{language}.bin"; none when the game id or the language code is unfit for a file name.
std::optional<std::filesystem::path> shared_pack_file(const std::filesystem::path& folder, std::string_view game,
                                                      std::string_view language);

// The entries of the folder's shared pack of the game and language, leaving the file in place; none when it is
// missing, unreadable or no shared pack.
std::optional<std::vector<memory::Entry>> open_shared_pack(const std::filesystem::path& folder, std::string_view game,
                                                           std::string_view language);

// The developer tools' entry: open_shared_pack. Touches neither a memory nor the file.
std::optional<std::vector<memory::Entry>> load_offline_pack(const std::filesystem::path& folder, std::string_view game,
                                                            std::string_view language);

// Takes the data folder's shared pack of the game and language into the memory as reviewed lines kept in the
// language's store (memory::keep_reviewed_lines, under one hold of the memory's mutex that covers only the tables
// and the store append; the file is read and its lines made ready before) and deletes the file, also when it did
// not read. Nothing happens without the file.
void install_shared_pack(memory::MemoryContext& memory, const std::filesystem::path& folder, std::string_view game,
                         std::string_view language);

}  // namespace content_sync
