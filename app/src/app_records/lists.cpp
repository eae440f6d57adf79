#include "app_records/lists.h"

#include <algorithm>
#include <tuple>

namespace ps5 {

FoundPs5 found_ps5(std::string host, std::string name, FoundState state) {
  return FoundPs5{std::move(host), std::move(name), state == FoundState::Ready, state == FoundState::Standby};
}

const json::Record<FoundPs5>& json_record(const FoundPs5*) {
  static const json::Record<FoundPs5> r = json::Record<FoundPs5>("FoundPs5")
                                              .field("host", &FoundPs5::host)
                                              .field("name", &FoundPs5::name)
                                              .field("on", &FoundPs5::on)
                                              .field("standby", &FoundPs5::standby);
  return r;
}

}  // namespace ps5

namespace tv {

const json::Record<PairedTvView>& json_record(const PairedTvView*) {
  static const json::Record<PairedTvView> r = json::Record<PairedTvView>("PairedTvView")
                                                  .field("id", &PairedTvView::id)
                                                  .field("name", &PairedTvView::name)
                                                  .field("online", &PairedTvView::online)
                                                  .field("on", &PairedTvView::on);
  return r;
}

const json::Record<FoundTv>& json_record(const FoundTv*) {
  static const json::Record<FoundTv> r = json::Record<FoundTv>("FoundTv")
                                             .field("address", &FoundTv::address)
                                             .field("id", &FoundTv::id)
                                             .field("name", &FoundTv::name)
                                             .field("connected", &FoundTv::connected);
  return r;
}

void sort_found_tvs(std::vector<FoundTv>& tvs) {
  std::stable_sort(tvs.begin(), tvs.end(), [](const FoundTv& a, const FoundTv& b) {
    return std::tie(a.name, a.address) < std::tie(b.name, b.address);
  });
}

}  // namespace tv
