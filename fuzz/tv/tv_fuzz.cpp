// What TV applications and tvs.json hand the program: the greeting, the pairing answer, an offer body (through the
// store's offer handling, with a pairing waiting), and a paired-TV list whose written text must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "tv/records.h"
#include "tv/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tv::hello_from_body(text);
  (void)tv::paired_from_body(text);

  tv::TvStore store;  // no file: nothing is written
  {
    base::MutexLock lock(store.pending.m);
    store.pending.value.push_back(tv::PendingPairing{"tv-1", "123456", "key", "PC"});
  }
  const tv::OfferAnswer a = tv::handle_offer(store, text);
  if (a.status != 200 && a.body != "{}") std::abort();
  if (tv::list_offers(store).size() > tv::kMaxOffers) std::abort();

  const auto list = tv::parse_list(text);
  for (const auto& t : list) {
    if (t.token.empty()) std::abort();
  }
  if (tv::parse_list(tv::list_to_text(list)) != list) std::abort();
  return 0;
}
