#include "lan_page/routes/live_answers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "lan_page/routes/documents.h"

namespace lan_page {

std::shared_ptr<const std::string> LiveAnswers::find(const Key& key, Instant now, bool any_age) const {
  for (const Entry& e : entries_) {
    if (!e.text || !(e.key == key)) continue;
    // A clock that went back counts the answer as old.
    if (any_age || (now >= e.at && now - e.at < kFresh)) return e.text;
  }
  return nullptr;
}

void LiveAnswers::changed() {
  base::MutexLock lock(m_);
  ++generation_;
}

std::shared_ptr<const std::string> LiveAnswers::answer(const LanPageContext& ctx, std::uint64_t after) {
  Key key;
  key.seq = ctx.shared->live.seq.load(std::memory_order_acquire);
  key.after = std::min(after, key.seq);
  key.live = !ctx.shared->live.off.load(std::memory_order_relaxed);
  {
    base::MutexLock lock(m_);
    key.generation = generation_;
    if (auto text = find(key, clock_.now(), false)) return text;
  }
  std::unique_lock building(build_m_, std::try_to_lock);
  if (!building.owns_lock()) {
    // Another poll builds now: the answer before it has the same lines and members a moment older.
    {
      base::MutexLock lock(m_);
      if (auto text = find(key, clock_.now(), true)) return text;
    }
    building.lock();
  }
  {
    // It may have been built meanwhile.
    base::MutexLock lock(m_);
    if (auto text = find(key, clock_.now(), false)) return text;
  }
  // The analysis does not follow a std::unique_lock: build_m_ is held here.
  return [&]() QV_NO_THREAD_SAFETY_ANALYSIS { return build(ctx, key); }();
}

std::shared_ptr<const std::string> LiveAnswers::build(const LanPageContext& ctx, const Key& key) {
  const Instant now = clock_.now();
  if (!parts_ || now < parts_->at || now - parts_->at >= kFresh || parts_->live != key.live ||
      parts_->generation != key.generation) {
    LiveParts text = live_parts(ctx, key.live);
    parts_ = Parts{std::move(text.head), std::move(text.tail), now, key.live, key.generation};
  }
  auto text = std::make_shared<std::string>();
  text->reserve(parts_->head.size() + parts_->tail.size() + 64);
  text->append(parts_->head);
  const std::uint64_t newest = append_live_lines(*text, ctx, key.after, key.seq);
  text->append(parts_->tail);
  // Lines read while a line was being stored (its id taken, the ring not yet written) are not those of `seq`.
  if (newest == key.seq) {
    base::MutexLock lock(m_);
    entries_[next_] = Entry{key, parts_->at, text};
    next_ = (next_ + 1) % kKept;
  }
  return text;
}

}  // namespace lan_page
