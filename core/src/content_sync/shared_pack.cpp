#include "content_sync/shared_pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content_sync/file_bytes.h"
#include "content_sync/gzip.h"
#include "content_sync/packs.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "memory/learn.h"
#include "text/text.h"
#include "text/utf8.h"

namespace content_sync {

namespace fs = std::filesystem;

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a line, or a string in it, turned out to be.
enum class Form {
  plain,     // the store's usual form, with the UTF-8 of its strings checked
  other,     // anything else: the record reader's case (nothing is known of its UTF-8)
  bad_utf8,  // a string holds bytes that are not UTF-8
};

// From `at` (just past an opening quote) to the closing quote, when the string holds no escape and no control
// character: then its value is its bytes, as the strict reader would give it, once they are UTF-8 (checked on the
// way). `at` moves past the closing quote.
Form plain_string(std::string_view s, std::size_t& at, std::string_view& value) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = at;
  for (;;) {
    // Sixteen, then eight bytes at a time while they are ASCII other than a quote, backslash or byte below 0x20,
    // and two-byte characters (such as Persian letters) whole within them; the rest goes byte by byte below, which
    // also finds every fault. `i` stays at the start of a character.
#if defined(__SSE2__)
    while (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
      const unsigned b7 = bits(v);
      const unsigned special =
          (bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))) |
           bits(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))) &
          ~b7;
      // Only the bytes before the first special one count (a lead byte right before it is not whole).
      const unsigned usable = special == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(special));
      const unsigned within = (1u << usable) - 1;
      const unsigned high = b7 & within;
      if (high != 0) {
        const __m128i v1 = _mm_add_epi8(v, v);
        const unsigned b6 = bits(v1);
        const unsigned b5 = bits(_mm_add_epi8(v1, v1));
        const unsigned two = high & b6;                 // 11xxxxxx
        const unsigned lead = two & ~b5;                // 110xxxxx
        const unsigned follow = high & ~b6;             // 10xxxxxx
        const unsigned overlong =                       // C0 and C1
            lead & bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                       _mm_set1_epi8(static_cast<char>(0xC0))));
        if (lead != two || overlong != 0 || ((lead << 1) & within) != follow) break;
        if (usable != 0 && ((lead >> (usable - 1)) & 1u) != 0) {  // a lead byte last waits for the next bytes
          i += usable - 1;
          if (special != 0) break;
          continue;
        }
      }
      i += usable;
      if (special != 0) break;
    }
#endif
    for (; n - i >= 8;) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      const std::uint64_t quote = w ^ (ones * '"');
      const std::uint64_t slash = w ^ (ones * '\\');
      const std::uint64_t special =
          ((w - ones * 0x20) & ~w & highs) | ((quote - ones) & ~quote & highs) | ((slash - ones) & ~slash & highs);
      // Only the bytes before the first special one count (a lead byte right before it is not whole).
      const unsigned usable = special == 0 ? 8u : static_cast<unsigned>(__builtin_ctzll(special) >> 3);
      const std::uint64_t within = usable == 8 ? ~0ull : (1ull << (8 * usable)) - 1;
      const std::uint64_t high = w & highs & within;
      if (high != 0) {
        const std::uint64_t two = w & (w << 1) & high;       // 11xxxxxx
        const std::uint64_t lead = two & ~(w << 2);          // 110xxxxx
        const std::uint64_t follow = high & ~(w << 1);       // 10xxxxxx
        const std::uint64_t overlong = lead & ~((w << 3) | (w << 4) | (w << 5) | (w << 6));  // C0 and C1
        if (lead != two || overlong != 0 || ((lead << 8) & within) != follow) break;
        // A lead byte last waits for the next bytes.
        if (usable != 0 && ((lead >> (8 * usable - 8)) & 0x80u) != 0) {
          i += usable - 1;
          if (special != 0) break;
          continue;
        }
      }
      i += usable;
      if (special != 0) break;
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
    if (i == n) return Form::other;
    if (p[i] < 0x80) break;
    // A run of multi-byte characters (two-byte ones inline).
    do {
      if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
        i += 2;
        continue;
      }
      const std::size_t len = text::utf8_length(p + i, p + n);
      if (len == 0) return Form::bad_utf8;
      i += len;
    } while (i < n && p[i] >= 0x80);
  }
  if (p[i] != '"') return Form::other;
  value = s.substr(at, i - at);
  at = i + 1;
  return Form::plain;
}

bool skip_literal(std::string_view s, std::size_t& at, std::string_view literal) {
  if (s.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

// Whether the text is only white space; at once when it starts with an ASCII letter or digit or with a character
// of the Arabic block (U+0600..U+06FF, lead bytes D8..DB), none of which is white space.
bool blank(std::string_view s) {
  if (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    if ((c >= 0xD8 && c <= 0xDB) || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return false;
  }
  return text::trim(s).empty();
}

// The en and ar of a line in the form the store writes for an entry without count or alternatives,
// {"en":"…","ar":"…","source":"…"}, with plain strings; `other` for any other line (which the record reader reads).
struct PlainEntry {
  std::string_view en;
  std::string_view ar;
};
Form plain_entry_line(std::string_view line, PlainEntry& out) {
  while (!line.empty() && is_json_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_json_space(line.back())) line.remove_suffix(1);
  std::size_t at = 0;
  std::string_view source;
  if (!skip_literal(line, at, "{\"en\":\"")) return Form::other;
  if (const Form f = plain_string(line, at, out.en); f != Form::plain) return f;
  if (!skip_literal(line, at, ",\"ar\":\"")) return Form::other;
  if (const Form f = plain_string(line, at, out.ar); f != Form::plain) return f;
  if (!skip_literal(line, at, ",\"source\":\"")) return Form::other;
  if (const Form f = plain_string(line, at, source); f != Form::plain) return f;
  return at + 1 == line.size() && line[at] == '}' ? Form::plain : Form::other;
}

}  // namespace

// The lines of the shared pack, read as the lines arrive: each line checked as UTF-8 and, unless it is the store's
// usual form, read by the memory's entry reader. Texts are kept at offsets in the pack's buffer while it grows; the
// lines' views are made once the last line is in.
class SharedPackBuilder {
 public:
  // `expected` is the size the stream's trailer announces (which may be wrong), for sizing the lists once.
  explicit SharedPackBuilder(std::uint64_t expected) : expected_(expected) {}

  // False when a line is not UTF-8.
  bool feed(std::string_view piece) {
    if (!sized_) size_for(piece);
    std::size_t start = 0;
    if (!partial_.empty()) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        partial_.append(piece);
        return true;
      }
      partial_.append(piece.substr(0, end));
      const bool ok = take(partial_);
      partial_.clear();
      if (!ok) return false;
      start = end + 1;
    }
    for (;;) {
      const std::size_t end = piece.find('\n', start);
      if (end == std::string_view::npos) break;
      if (!take(piece.substr(start, end - start))) return false;
      start = end + 1;
    }
    partial_.assign(piece.substr(start));
    return true;
  }

  // The pack once every piece was fed; none when the last line is not UTF-8.
  std::optional<SharedPack> finish() {
    if (!take(partial_)) return std::nullopt;
    const char* text = pack_.text_.data();
    pack_.lines_.reserve(at_.size());
    for (const At& a : at_) {
      pack_.lines_.push_back(SharedPack::Line{std::string_view(text + a.en, a.en_size),
                                              std::string_view(text + a.ar, a.ar_size),
                                              a.extra == kNone ? nullptr : &pack_.extras_[a.extra]});
    }
    return std::move(pack_);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct At {
    std::size_t en, en_size, ar, ar_size;
    std::size_t extra;  // index in the pack's extras, or kNone
  };

  // Room for the lines that the first piece's share of the announced size suggests, and for their texts, within
  // the reserve cap.
  void size_for(std::string_view first) {
    sized_ = true;
    if (first.empty() || expected_ <= first.size()) return;
    const auto lines = static_cast<std::uint64_t>(std::count(first.begin(), first.end(), '\n'));
    const std::uint64_t guess = lines * (expected_ / first.size() + 1);
    at_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(guess, kMaxReserve / sizeof(At))));
    pack_.text_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected_, kMaxReserve)));
  }

  bool take(std::string_view line) {
    PlainEntry plain;
    switch (plain_entry_line(line, plain)) {
      case Form::bad_utf8:
        return false;
      case Form::plain: {
        const std::size_t at = pack_.text_.size();
        append_key(plain.en);
        keep(at, plain.ar, nullptr);
        return true;
      }
      case Form::other:
        break;
    }
    if (!text::is_valid_utf8(line)) return false;
    if (auto e = memory::entry_from_line(line)) {
      memory::Entry entry = std::move(e).value();
      const std::size_t at = pack_.text_.size();
      append_key(entry.en);
      keep(at, entry.ar, &entry);
    }
    return true;
  }

  // Writes the normalised key to the end of the pack's text.
  void append_key(std::string_view en) {
    key_.clear();
    memory::normalize_key(en, key_);
    pack_.text_.insert(pack_.text_.end(), key_.begin(), key_.end());
  }

  // Keeps the line whose key was just written to the pack's text from `at` on, or takes the key back when it is
  // empty or the translation blank. `whole` is the entry read by the entry reader, kept beside the texts when it
  // has a count or alternatives.
  void keep(std::size_t at, std::string_view ar, memory::Entry* whole) {
    std::vector<char>& text = pack_.text_;
    if (text.size() == at || blank(ar)) {
      text.resize(at);
      return;
    }
    At a{at, text.size() - at, text.size(), ar.size(), kNone};
    text.insert(text.end(), ar.begin(), ar.end());
    if (whole != nullptr && (whole->n || !whole->alt.empty())) {
      whole->en.assign(text.data() + a.en, a.en_size);
      whole->source = std::string(memory::engine_id(memory::Engine::reviewed));
      a.extra = pack_.extras_.size();
      pack_.extras_.push_back(std::move(*whole));
    }
    at_.push_back(a);
  }

  std::uint64_t expected_;
  bool sized_ = false;
  std::string partial_;  // the start of a line whose end has not arrived
  std::string key_;      // the line's normalised key, before it joins the pack's text
  SharedPack pack_;
  std::vector<At> at_;
};

memory::Entry SharedPack::entry(const Line& line) {
  if (line.extra != nullptr) return *line.extra;
  return memory::Entry{std::string(line.en), std::string(line.ar),
                       std::string(memory::engine_id(memory::Engine::reviewed)), std::nullopt, {}};
}

std::vector<memory::Entry> SharedPack::entries() const {
  std::vector<memory::Entry> out;
  out.reserve(lines_.size());
  for (const Line& line : lines_) out.push_back(entry(line));
  return out;
}

std::optional<SharedPack> read_shared_pack(std::string_view bytes) {
  // Inflated piece by piece and read at once, so that the text never lies in memory whole.
  SharedPackBuilder lines(gzip_announced_size(bytes));
  if (!gunzip_pieces(
          bytes, kMaxPackBytes, [&lines](std::string_view piece) { return lines.feed(piece); }, 256 * 1024)) {
    return std::nullopt;
  }
  return lines.finish();
}

std::optional<fs::path> shared_pack_file(const fs::path& folder, std::string_view game, std::string_view language) {
  if (!safe_file_token(game) || !safe_file_token(language)) return std::nullopt;
  return folder / ("shared-" + std::string(game) + "-" + std::string(language) + ".bin");
}

std::optional<std::vector<memory::Entry>> open_shared_pack(const fs::path& folder, std::string_view game,
                                                           std::string_view language) {
  const auto path = shared_pack_file(folder, game, language);
  if (!path) return std::nullopt;
  const std::optional<std::string> bytes = read_file_bytes(*path, kMaxPackBytes);
  if (!bytes) return std::nullopt;
  const std::optional<SharedPack> pack = read_shared_pack(*bytes);
  if (!pack) return std::nullopt;
  return pack->entries();
}

std::optional<std::vector<memory::Entry>> load_offline_pack(const fs::path& folder, std::string_view game,
                                                            std::string_view language) {
  return open_shared_pack(folder, game, language);
}

void install_shared_pack(memory::MemoryContext& memory, const fs::path& folder, std::string_view game,
                         std::string_view language) {
  const auto path = shared_pack_file(folder, game, language);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return;
  // The file is deleted once read, so its lines are kept in the language's store rather than as a shared list that
  // only lives until the next start (and that would replace the downloaded packs' list of the language).
  // Everything but the checks against the tables, the tables and the store append is done before the memory's
  // mutex is taken; the file goes only after the append returned.
  if (auto entries = open_shared_pack(folder, game, language)) {
    memory::ReviewedLines ready = memory::prepare_reviewed_lines(language, std::move(*entries));
    auto held = memory.lock();
    (void)memory::keep_reviewed_lines(*held, std::move(ready));
  }
  fs::remove(*path, ec);
}

}  // namespace content_sync
