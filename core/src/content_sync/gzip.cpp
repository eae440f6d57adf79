/*
 * Decompresses gzip data with zlib under an output limit. gunzip_pieces does the work and hands
 * its buffer to a callback; gunzip is that same loop with a callback that appends to a string.
 */
#include "content_sync/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace content_sync {

std::uint64_t gzip_announced_size(std::string_view bytes) {
  if (bytes.size() < 18) return 0;  // a header and a trailer at least
  const auto* t = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
  // The trailer is little-endian: 00 01 00 00 reads as 256. The top byte is widened first, as
  // shifting it within an int could reach the sign bit.
  return t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::uint64_t>(t[3]) << 24);
}

bool gunzip_pieces(std::string_view bytes, std::uint64_t max_bytes, const std::function<bool(std::string_view)>& take,
                   std::size_t chunk) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;  // 16: a gzip wrapper, nothing else
  // At least one byte, because inflate cannot progress without output space.
  std::vector<unsigned char> buffer(std::max<std::size_t>(chunk, 1));
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  std::uint64_t total = 0;
  int rc = Z_OK;
  bool ok = true;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (left == 0) {
        ok = false;  // the stream ends before its end
        break;
      }
      // zlib counts its input in a uInt, so longer input is fed in slices.
      const std::size_t give = std::min<std::size_t>(left, UINT_MAX);
      z.next_in = const_cast<unsigned char*>(next);
      z.avail_in = static_cast<uInt>(give);
      next += give;
      left -= give;
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR with no input left only means that more is needed; the next round supplies it or
    // finds the stream cut short.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
      ok = false;
      break;
    }
    const std::size_t produced = buffer.size() - z.avail_out;
    // Tested before the hand-over: with a limit of 100 and 90 already given, a piece of 20 is
    // withheld whole.
    if (total + produced > max_bytes) {
      ok = false;
      break;
    }
    total += produced;
    if (produced != 0 && !take(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced))) {
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  return ok;
}

std::optional<std::string> gunzip(std::string_view bytes, std::uint64_t max_bytes, std::size_t chunk) {
  std::string out;
  // A good guess to size the result once.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({gzip_announced_size(bytes), max_bytes, 64ull << 20})));
  const bool whole = gunzip_pieces(
      bytes, max_bytes,
      [&out](std::string_view piece) {
        out.append(piece);
        return true;
      },
      chunk);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace content_sync
