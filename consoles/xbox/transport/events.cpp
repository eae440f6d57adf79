/*
 * Turns callbacks from the peer connection into tasks on the workers, then into sink calls,
 * channel messages and status changes. The StreamEvents methods only look up state and post; the
 * free functions of the same names do the work later, inside the task. RTP packets go to their
 * track's sequence, where video passes through a VideoReader that withholds units until a keyframe
 * arrives. The remaining events share one sequence, so their handlers run in the order the events
 * were posted. Tasks hold shared pointers to the stream state and the readers, so both outlive a
 * track that ends early.
 */
#include "xbox/transport/events.h"

#include <algorithm>
#include <utility>

#include "base/uuid.h"
#include "xbox/transport/input.h"
#include "xbox/transport/messages.h"

namespace xbox::transport {

std::string_view peer_state_name(PeerState s) {
  switch (s) {
    case PeerState::New: return "new";
    case PeerState::Connecting: return "connecting";
    case PeerState::Connected: return "connected";
    case PeerState::Disconnected: return "disconnected";
    case PeerState::Failed: return "failed";
    case PeerState::Closed: return "closed";
    case PeerState::Unspecified: break;
  }
  return "Unspecified";
}

std::string_view track_kind_name(TrackKind k) {
  switch (k) {
    case TrackKind::Audio: return "audio";
    case TrackKind::Video: return "video";
    case TrackKind::Unspecified: break;
  }
  return "Unspecified";
}

// The low byte of the type selects the layout: bit 0x80 marks vibration, and bit 0x10 puts 8 more
// bytes before it, so base is 10 instead of 2 and the message needs 21 bytes instead of 13. With
// motor bytes left 120 and right 40 and a duration of 250, left is capped to 100 and the result is
// 0x286400FA.
std::optional<std::uint32_t> read_vibration(std::span<const std::uint8_t> m) {
  if (m.size() < 2) return std::nullopt;
  const std::uint16_t type = static_cast<std::uint16_t>(m[0] | m[1] << 8);
  if ((type & 0x80) == 0) return std::nullopt;
  const std::size_t base = (type & 0x10) != 0 ? 10 : 2;
  if (m.size() < base + 11) return std::nullopt;
  const std::uint32_t left = std::min<std::uint32_t>(m[base + 2], 100);
  const std::uint32_t right = std::min<std::uint32_t>(m[base + 3], 100);
  const std::uint32_t duration = static_cast<std::uint32_t>(m[base + 6] | m[base + 7] << 8);
  return right << 24 | left << 16 | duration;
}

VideoReader::VideoReader(std::shared_ptr<XboxStreamShared> shared, std::weak_ptr<PeerConnection> peer,
                         std::uint32_t track_id)
    : shared_(std::move(shared)), peer_(std::move(peer)), track_id_(track_id) {}

// One packet can complete two units: a new timestamp closes the old unit and a marker bit closes
// its own. The vector is a member so its storage is reused between packets.
void VideoReader::push(std::span<const std::uint8_t> packet) {
  samples_.clear();
  assembler_.push(packet, samples_);
  for (H264Sample& s : samples_) deliver(s);
}

void VideoReader::deliver(H264Sample& s) {
  if (s.bytes.empty()) return;
  // The exchange consumes the request, so one request closes the gate once. If this unit holds an
  // IDR slice, the next test opens the gate again at once.
  if (shared_->keyframe_wanted.exchange(false)) have_keyframe_ = false;
  bool pass = false;
  if (has_idr_slice(s.bytes)) {
    have_keyframe_ = true;
    pass = true;
  } else if (s.dropped > s.padding) {
    have_keyframe_ = false;
  } else {
    pass = have_keyframe_;
  }
  if (!pass) {
    request_keyframe();
    return;
  }
  StreamCounters& c = *shared_->counters;
  c.access_units.fetch_add(1);
  c.access_unit_bytes.fetch_add(s.bytes.size());
  if (shared_->sink) shared_->sink->video(std::move(s.bytes));
}

void VideoReader::request_keyframe() {
  // Counted before the rate limit, so the counter covers each withheld unit and not just the
  // requests sent.
  shared_->counters->waiting_drops.fetch_add(1);
  const bool fast = shared_->fast_keyframes.load();
  const auto interval = fast ? std::chrono::milliseconds(100) : std::chrono::milliseconds(500);
  const Instant now = shared_->clock.now();
  if (last_request_ && now - *last_request_ <= interval) return;
  // Stored before the peer is locked, so an attempt with an expired connection also uses up the
  // interval.
  last_request_ = now;
  std::shared_ptr<PeerConnection> pc = peer_.lock();
  if (!pc) return;
  (void)pc->request_keyframe(track_id_);
  if (fast) send_text(*shared_, "control", keyframe_request_message());
}

void read_audio_packet(XboxStreamShared& shared, std::span<const std::uint8_t> packet) {
  const std::optional<RtpView> rtp = parse_rtp(packet);
  if (!rtp || rtp->payload.empty() || !shared.sink) return;
  shared.sink->audio(rtp->payload);
}

void on_channel_open(const std::shared_ptr<XboxStreamShared>& shared, const std::string& label) {
  shared->log(4, "channel " + label + " open");
  if (label == "input") {
    send_input(*shared, build_metadata_report(*shared));
  } else if (label == "message") {
    send_text(*shared, "message", handshake_message(next_message_number(*shared)));
  }
}

void on_channel_message(const std::shared_ptr<XboxStreamShared>& shared, Workers& workers, const std::string& label,
                        std::span<const std::uint8_t> bytes, bool is_text) {
  if (label == "input" && !is_text) {
    // The report is decoded even without a sink; only the delivery depends on one.
    if (auto command = read_vibration(bytes); command && shared->sink) shared->sink->rumble(*command);
  } else if (label == "message" && is_text) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_handshake_ack(text)) after_handshake(shared, workers);
  }
}

void after_handshake(const std::shared_ptr<XboxStreamShared>& shared, Workers& workers) {
  send_text(*shared, "control", authorization_message(shared->api ? shared->api->context().services.access_key : ""));
  send_text(*shared, "control", gamepad_changed_message(0, false));
  // The task captures the shared state by value, because it runs after this function has returned.
  workers.post_after(std::chrono::milliseconds(500), [shared] {
    send_text(*shared, "control", gamepad_changed_message(0, true));
    for (std::string& e : send_handshake(base::new_uuid_v4(), *shared)) send_text(*shared, "message", std::move(e));
    send_text(*shared, "control", keyframe_request_message());
  });
}

void on_ice_candidate(XboxStreamShared& shared, const std::optional<LocalCandidate>& c) {
  // No candidate marks the end of gathering, so there is nothing to store.
  if (!c) return;
  home::IceCandidate entry;
  entry.candidate = c->candidate;
  entry.sdpMid = c->sdp_mid && !c->sdp_mid->empty() ? *c->sdp_mid : "0";
  entry.sdpMLineIndex = c->sdp_mline_index.value_or(0);
  shared.add_local_candidate(std::move(entry));
}

void on_peer_state(XboxStreamShared& shared, PeerState s) {
  shared.log(4, "peer " + std::string(peer_state_name(s)));
  if (s == PeerState::Failed) {
    // Set even while the stream is stopping, unlike the closed state below, which a local teardown
    // can also cause.
    set_status(shared, {XboxStreamStatus::Kind::Failed, std::string(kUnreachableText)});
  } else if (s == PeerState::Closed && !shared.stopping()) {
    set_status(shared, {XboxStreamStatus::Kind::Ended, std::string(kConsoleEndedText)});
  }
}

// events_seq_ is made from the member workers_, since the parameter has been moved from by then.
// This relies on workers_ being declared before events_seq_.
StreamEvents::StreamEvents(std::shared_ptr<XboxStreamShared> shared, std::shared_ptr<Workers> workers)
    : shared_(std::move(shared)), workers_(std::move(workers)), events_seq_(workers_->sequence()) {}

// A video reader copies this pointer when its track arrives, so call this before the first video
// track. A later call does not reach readers already made.
void StreamEvents::set_peer(const std::shared_ptr<PeerConnection>& peer) {
  base::MutexLock lock(mu_);
  peer_ = peer;
}

void StreamEvents::on_track(const TrackInfo& track) {
  Track t{workers_->sequence(), track.kind, nullptr};
  {
    base::MutexLock lock(mu_);
    if (track.kind == TrackKind::Video) t.video = std::make_shared<VideoReader>(shared_, peer_, track.id);
    // A repeated id replaces the entry with a fresh reader and sequence; tasks already queued keep
    // the old reader.
    tracks_.insert_or_assign(track.id, t);
  }
  std::string line = "track " + std::string(track_kind_name(track.kind)) + " " + track.mime;
  workers_->post(t.seq, [shared = shared_, line = std::move(line)] { shared->log(4, line); });
}

void StreamEvents::on_rtp(std::uint32_t track_id, std::vector<std::uint8_t> packet) {
  base::MutexLock lock(mu_);
  auto it = tracks_.find(track_id);
  if (it == tracks_.end()) return;
  Track& t = it->second;
  if (t.kind == TrackKind::Video) {
    // The reader has no lock of its own: its state is touched only by tasks of this track's
    // sequence.
    workers_->post(t.seq, [reader = t.video, packet = std::move(packet)] { reader->push(packet); });
  } else if (t.kind == TrackKind::Audio) {
    workers_->post(t.seq, [shared = shared_, packet = std::move(packet)] { read_audio_packet(*shared, packet); });
  }
}

void StreamEvents::on_track_end(std::uint32_t track_id) {
  base::MutexLock lock(mu_);
  tracks_.erase(track_id);  // a reader still queued keeps its state until its last packet ran
}

void StreamEvents::on_ice_candidate(std::optional<LocalCandidate> c) {
  workers_->post(events_seq_, [shared = shared_, gathered = gathered_, c = std::move(c)]() mutable {
    xbox::transport::on_ice_candidate(*shared, c);
    // Requested in the same sequence that stores the candidates, so those posted earlier are
    // stored before the token fires. Copies of a stop source share one state, so the captured copy
    // reaches tokens taken from the member.
    if (!c) gathered.request_stop();
  });
}

void StreamEvents::on_peer_state(PeerState s) {
  workers_->post(events_seq_, [shared = shared_, s] { xbox::transport::on_peer_state(*shared, s); });
}

void StreamEvents::on_channel_open(const std::string& label) {
  workers_->post(events_seq_, [shared = shared_, label] { xbox::transport::on_channel_open(shared, label); });
}

void StreamEvents::on_channel_message(const std::string& label, std::vector<std::uint8_t> bytes, bool is_text) {
  workers_->post(events_seq_, [shared = shared_, workers = workers_.get(), label, bytes = std::move(bytes), is_text] {
    // the workers outlive every task they run
    xbox::transport::on_channel_message(shared, *workers, label, bytes, is_text);
  });
}

}  // namespace xbox::transport
