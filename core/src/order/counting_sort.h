#pragma once
// A stable sort for lists whose key is a small unsigned integer (a pixel's brightness or a colour distance): a
// counting sort in linear time that gives exactly the order of std::stable_sort under the matching comparison.
//
//   order::stable_sort_by_small_key(pixels, cmp::brightness{}, 766, [](const Rgb8& p) { return p.r + p.g + p.b; });
//
// `key(x)` must agree with `less`: less(a, b) exactly when key(a) < key(b). Short lists, and lists holding a key of
// `key_count` or more, are sorted by std::stable_sort with `less` instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

namespace order {

// Below this length the comparison sort is as fast as counting, and needs no table.
inline constexpr std::size_t kCountingSortFrom = 256;

template <class T, class Less, class Key>
void stable_sort_by_small_key(std::vector<T>& v, Less less, std::size_t key_count, Key key) {
  if (v.size() < kCountingSortFrom || key_count == 0) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<std::size_t> start(key_count + 1, 0);
  for (const T& x : v) {
    const auto k = static_cast<std::size_t>(key(x));
    if (k >= key_count) {  // outside the table: the comparison sort handles every key
      std::stable_sort(v.begin(), v.end(), less);
      return;
    }
    ++start[k + 1];
  }
  for (std::size_t k = 1; k <= key_count; ++k) start[k] += start[k - 1];
  std::vector<T> out(v.size());
  for (T& x : v) out[start[static_cast<std::size_t>(key(x))]++] = std::move(x);
  v.swap(out);
}

// Room for n trivially copyable values, left uninitialised. Large buffers ask the kernel for huge pages, so that
// touching them the first time costs a few faults instead of one per 4 KiB.
template <class P>
class ScratchBuffer {
 public:
  explicit ScratchBuffer(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<P>);
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(P);
    if (bytes >= 2 * kHuge) {
      const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      data_ = static_cast<P*>(std::aligned_alloc(kHuge, rounded));
      if (data_ != nullptr) ::madvise(data_, rounded, MADV_HUGEPAGE);  // a hint: refused, the buffer still works
    } else {
      data_ = static_cast<P*>(std::malloc(bytes));
    }
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~ScratchBuffer() { std::free(data_); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  P* data() const { return data_; }

 private:
  P* data_ = nullptr;
};

// The same order for lists whose elements pack into a smaller value (a colour of three bytes into 32 bits): the
// packed copy is the only scratch, and the sorted elements are written straight back into `v`, so a long list of
// wide elements costs one small allocation instead of a second list. `pack(x, p)` stores x in p and answers false
// when x does not fit, which sends the list to std::stable_sort; `unpack(p)` gives the element back. `key` is asked
// only of elements that pack.
template <class P, class T, class Less, class Key, class Pack, class Unpack>
void stable_sort_by_small_key_packed(std::vector<T>& v, Less less, std::size_t key_count, Key key, Pack pack,
                                     Unpack unpack) {
  const std::size_t n = v.size();
  if (n < kCountingSortFrom || key_count == 0) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<std::size_t> start(key_count + 1, 0);
  const ScratchBuffer<P> scratch(n);  // filled below, so left uninitialised
  P* const packed = scratch.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (!pack(v[i], packed[i])) {
      std::stable_sort(v.begin(), v.end(), less);
      return;
    }
    const auto k = static_cast<std::size_t>(key(v[i]));  // only asked of elements that pack
    if (k >= key_count) {
      std::stable_sort(v.begin(), v.end(), less);
      return;
    }
    ++start[k + 1];
  }
  for (std::size_t k = 1; k <= key_count; ++k) start[k] += start[k - 1];
  for (std::size_t i = 0; i < n; ++i) {
    T x = unpack(packed[i]);
    const auto k = static_cast<std::size_t>(key(x));
    v[start[k]++] = std::move(x);
  }
}

}  // namespace order
