#pragma once

// A byte ring that keeps the newest bytes: the sound queued for the output device and the captured microphone sound
// waiting for the GUI thread both go through one. Not locked: its owner guards it.

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteRing {
 public:
  // New storage of the given size, empty.
  void Reset(size_t size);
  // Empty, storage kept; the overflow warning may be given again.
  void Clear();
  // Copies n bytes in. A write that finds too little room drops the oldest bytes (a block as large as the ring or
  // larger empties it and keeps the block's last bytes). True when bytes were dropped and no overflow was reported
  // since the ring last ran empty: the caller warns once.
  bool Write(const uint8_t* data, size_t n);
  // Takes up to max bytes from the read position to the end of the storage at most.
  size_t Read(uint8_t* out, size_t max);

  size_t Size() const { return storage.size(); }
  size_t Fill() const { return fill; }
  bool Empty() const { return fill == 0; }
  // The warning is due again once the ring ran empty.
  void ClearOverflowLogged() { overflow_logged = false; }

 private:
  std::vector<uint8_t> storage;
  size_t read = 0, write = 0, fill = 0;
  bool overflow_logged = false;
};
