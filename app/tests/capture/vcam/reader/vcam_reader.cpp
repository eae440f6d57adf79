// Test helper: the other process of the virtual camera. It maps the camera's shared memory by name, read-only, and
// checks what a camera reader relies on, answering one line per command on standard input:
//   (at start)   the header: mode 0600, size, slot offsets, size fields, interval, zeroed fields, state 1
//   first <Y>    the first frame: indices 1, state 2, slot 1 stamped and filled with luma Y, slots 0 and 2 untouched
//   watch <ms>   for that long, and on until 3 frames were seen (at most 10 s): the read index never passes the write
//                index, a completely written slot is never torn, timestamps never go back; answers "watch ok <frames seen>"
//   closed       waits (at most 2 s) for the state 3
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

const std::uint8_t* base = nullptr;
constexpr std::size_t kSize = 9331392;
constexpr std::uint32_t kSlots[3] = {96, 3110528, 6220960};
constexpr std::size_t kLuma = 1920 * 1080;

std::uint32_t u32(std::size_t off) {
  return std::atomic_ref<std::uint32_t>(*const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(base + off)))
      .load(std::memory_order_acquire);
}
std::uint64_t u64(std::size_t off) {
  std::uint64_t v;
  std::memcpy(&v, base + off, 8);
  return v;
}

int fail(const std::string& why) {
  std::printf("bad: %s\n", why.c_str());
  std::fflush(stdout);
  return 1;
}

// Luma samples spread over the frame of a slot: all equal for a frame written whole.
bool uniform(std::uint32_t slot, int* value) {
  const std::uint8_t* luma = base + slot + 32;
  const std::size_t points[] = {0, 1919, 540 * 1920 + 960, kLuma - 1920, kLuma - 1};
  const std::uint8_t v = luma[points[0]];
  for (std::size_t p : points)
    if (luma[p] != v) return false;
  const std::uint8_t* chroma = luma + kLuma;
  if (chroma[0] != chroma[kLuma / 2 - 2]) return false;
  if (value) *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = -1;
  for (int i = 0; i < 400 && fd < 0; ++i) {
    fd = shm_open(argv[1], O_RDONLY, 0);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return fail("no shared memory");
  struct stat st{};
  fstat(fd, &st);
  if ((st.st_mode & 0777) != 0600) return fail("mode " + std::to_string(st.st_mode & 0777));
  if (static_cast<std::size_t>(st.st_size) != kSize) return fail("size " + std::to_string(st.st_size));
  void* m = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return fail("mmap");
  base = static_cast<const std::uint8_t*>(m);

  if (u32(12) != kSlots[0] || u32(16) != kSlots[1] || u32(20) != kSlots[2]) return fail("slot offsets");
  if (u32(24) != 0 || u32(28) != 1920 || u32(32) != 1080 || u32(36) != 0 || u64(40) != 333333)
    return fail("size fields");
  for (std::size_t i = 48; i < 96; ++i)
    if (base[i] != 0) return fail("reserved byte " + std::to_string(i));
  if (u32(0) != 0 || u32(4) != 0 || u32(8) != 1) return fail("fresh header");
  std::printf("header ok\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("first ", 0) == 0) {
      const int want = std::stoi(line.substr(6));
      int got = -1;
      if (u32(0) != 1 || u32(4) != 1 || u32(8) != 2) return fail("first indices");
      if (u64(kSlots[1]) == 0 || u64(kSlots[0]) != 0 || u64(kSlots[2]) != 0) return fail("first timestamps");
      if (!uniform(kSlots[1], &got) || got != want) return fail("first luma " + std::to_string(got));
      std::printf("first ok\n");
    } else if (line.rfind("watch ", 0) == 0) {
      const auto start = std::chrono::steady_clock::now();
      const auto end = start + std::chrono::milliseconds(std::stoi(line.substr(6)));
      const auto give_up = start + std::chrono::seconds(10);
      std::uint32_t last_read = 0, seen = 0;
      std::uint64_t last_stamp = 0;
      // at least the time asked for, and on until three frames were seen (a loaded machine publishes slowly)
      for (auto now = start; now < end || (seen < 3 && now < give_up); now = std::chrono::steady_clock::now()) {
        const std::uint32_t w = u32(0);
        const std::uint32_t r = u32(4);
        // With the write index unchanged around it, the read index is that frame's or the one before.
        if (u32(0) == w && r != w && r + 1 != w)
          return fail("indices " + std::to_string(w) + "/" + std::to_string(r));
        if (r != last_read) {
          ++seen;
          last_read = r;
        }
        const std::uint32_t slot = kSlots[r % 3];
        const std::uint64_t stamp = u64(slot);
        const bool whole = uniform(slot, nullptr);
        // The slot is written again only at frame r + 3: until then what was read is the whole frame r.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (u32(0) < r + 3) {
          if (!whole) return fail("torn frame " + std::to_string(r));
          if (stamp < last_stamp) return fail("timestamp went back");
          last_stamp = stamp;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      std::printf("watch ok %u\n", seen);
    } else if (line == "closed") {
      bool closed = false;
      for (int i = 0; i < 400 && !closed; ++i) {
        closed = u32(8) == 3;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!closed) return fail("state " + std::to_string(u32(8)));
      std::printf("closed ok\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
