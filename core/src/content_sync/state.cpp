/*
 * Turns the download state into JSON text and back, and loads and saves it as a file. Loading has
 * no error to report: whatever cannot be opened or parsed becomes the empty state, while saving
 * hands its error code back.
 */
#include "content_sync/state.h"

#include <fstream>
#include <iterator>

#include "config/atomic.h"

namespace content_sync {

using json::record_of;

namespace {
State empty_state() { return State{}; }
}  // namespace

// The pointer is never read; its type alone picks this overload. The record is built on the first
// call and shared by later ones.
const json::Record<State>& json_record(const State*) {
  static const json::Record<State> r = json::Record<State>("State", &empty_state).field("versions", &State::versions);
  return r;
}

json::Result<State> state_from_text(std::string_view text) { return record_of<State>().read_text(text); }
json::Result<State> read_state(json::Reader& r) { return record_of<State>().read(r); }

State load_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto s = state_from_text(text);  // the reader refuses text that is not UTF-8
  return s ? std::move(*s) : State{};
}

std::string state_to_text(const State& s) { return json::to_pretty_text(s); }

std::error_code save_state(const std::filesystem::path& file, const State& s) {
  return config::write_atomic(file, state_to_text(s));
}

}  // namespace content_sync
