// The live document's answers, built once and shared by the polls that would get the same text. Fifty phones that
// poll after the same newest line get one text, written by each connection thread with no lock held.
//
//   auto answers = std::make_shared<lan_page::LiveAnswers>();   // one for the server, in LanPageContext::answers
//   std::shared_ptr<const std::string> text = answers->answer(ctx, after);
//   lan_page::reply(conn, "200 OK", "application/json; charset=utf-8", *text);
//
// What an answer holds, and how long it is given out:
// - its lines are exactly those of the ring for the newest line id taken (CaptureState's live seq): a new line makes
//   every later poll's answer afresh, and an answer read while a line was being stored is not kept;
// - its other members (the control document, the language slot, the timing report, the settings' snap and ui) are
//   those read when it was built, at most kFresh ago; a change the page itself made (changed(), told by the control
//   route before its answer) makes the next poll build afresh, and "live" is always the flag of the moment.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/thread_annotations.h"
#include "lan_page/routes/context.h"

namespace lan_page {

class LiveAnswers {
 public:
  explicit LiveAnswers(base::Clock clock = {}) : clock_(std::move(clock)) {}

  // The live document for a poll with `after`, the same text live_document would write at this moment save for the
  // members that may be up to kFresh old. Never empty. A poll that finds no fresh answer builds one; polls that come
  // while it does take the previous answer for the same lines when there is one, or wait for the build.
  std::shared_ptr<const std::string> answer(const LanPageContext& ctx, std::uint64_t after);

  // The settings changed through the page: no answer built before is given out again.
  void changed();

  // How long the members other than the lines are given out after they were read.
  static constexpr std::chrono::milliseconds kFresh{20};
  // Answers kept at once: one for each `after` among the newest polls (most ask after the newest line).
  static constexpr std::size_t kKept = 8;

 private:
  using Instant = base::Clock::Instant;
  struct Key {
    std::uint64_t after = 0;  // min(after, seq): every poll that has the newest line asks the same
    std::uint64_t seq = 0;    // the newest line id taken
    bool live = true;
    std::uint64_t generation = 0;  // of changed()
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    Instant at{};  // when its members other than the lines were read
    std::shared_ptr<const std::string> text;
  };
  // The text around the lines, shared by the answers built from it.
  struct Parts {
    std::string head;
    std::string tail;
    Instant at{};
    bool live = true;
    std::uint64_t generation = 0;
  };

  // The kept answer for `key`: one read at most kFresh before `now`, or of any age with `any_age`; none otherwise.
  std::shared_ptr<const std::string> find(const Key& key, Instant now, bool any_age) const QV_REQUIRES(m_);
  std::shared_ptr<const std::string> build(const LanPageContext& ctx, const Key& key) QV_REQUIRES(build_m_);

  base::Clock clock_;
  mutable base::Mutex m_;  // held only to look up, keep or forget an answer; it takes no other lock
  std::uint64_t generation_ QV_GUARDED_BY(m_) = 0;
  std::array<Entry, kKept> entries_ QV_GUARDED_BY(m_);
  std::size_t next_ QV_GUARDED_BY(m_) = 0;  // the entry a new answer replaces (the oldest kept)
  // Held by the one poll that builds, taken before any lock of the build (settings, ring, language, timing report)
  // and never while m_ is held.
  base::Mutex build_m_;
  std::optional<Parts> parts_ QV_GUARDED_BY(build_m_);
};

}  // namespace lan_page
