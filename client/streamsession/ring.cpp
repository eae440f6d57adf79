#include "streamsession/ring.h"

#include <algorithm>
#include <cstring>

void ByteRing::Reset(size_t size) {
  storage.assign(size, 0);
  Clear();
}

void ByteRing::Clear() {
  read = write = fill = 0;
  overflow_logged = false;
}

bool ByteRing::Write(const uint8_t* data, size_t n) {
  const size_t cap = storage.size();
  if (cap == 0 || n == 0) return false;
  bool warn = false;
  if (n < cap && cap - fill < n) {
    const size_t drop = fill - (cap - n);
    fill = cap - n;
    read = (read + drop) % cap;
    warn = !overflow_logged;
    overflow_logged = true;
  } else if (n >= cap) {
    read = write = fill = 0;
    data += n - cap;
    n = cap;
  }
  size_t left = n;
  while (left > 0) {
    const size_t chunk = std::min(left, cap - write);
    memcpy(storage.data() + write, data, chunk);
    data += chunk;
    left -= chunk;
    write = (write + chunk) % cap;
  }
  fill += n;
  return warn;
}

size_t ByteRing::Read(uint8_t* out, size_t max) {
  if (fill == 0 || storage.empty()) return 0;
  const size_t n = std::min({fill, storage.size() - read, max});
  memcpy(out, storage.data() + read, n);
  fill -= n;
  read = (read + n) % storage.size();
  return n;
}
