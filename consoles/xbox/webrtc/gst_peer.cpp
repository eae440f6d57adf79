/*
 * Builds a WebRTC peer connection on GStreamer's webrtcbin element and turns the element's signals
 * into PeerEvents calls. The factory's create() initialises the library, then start() picks a STUN
 * server, adds the video and audio transceivers, hooks up the signals and brings the pipeline to
 * READY; the first create_offer() sets it playing. Offers and descriptions are answered through
 * promises, waited for under a stop token. Signal handlers hold a weak reference to the peer, so a
 * late one finds it gone or closed and does nothing. One mutex guards the channel and track tables
 * and the local description, which the handlers share with the callers.
 */
#include "xbox/webrtc/gst_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>
#include <gst/webrtc/webrtc.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/detached.h"
#include "base/thread_annotations.h"

namespace webrtc {
namespace {

using xbox::transport::ChannelSpec;
using xbox::transport::DataChannel;
using xbox::transport::LocalCandidate;
using xbox::transport::PeerConfig;
using xbox::transport::PeerConnection;
using xbox::transport::PeerEvents;
using xbox::transport::PeerState;
using xbox::transport::TrackInfo;
using xbox::transport::TrackKind;

// How long one call into the stack may take before it counts as failed (a stop ends the wait sooner).
constexpr auto kCallLimit = std::chrono::seconds(20);

// Three H.264 alternatives in one caps string, separated by semicolons: payloads 102, 108 and 123
// differ only in their profile-level-id. The rtcp-fb fields offer NACK, PLI and FIR feedback;
// request_keyframe() depends on the PLI one.
const char* const kVideoCaps =
    "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,packetization-mode=(string)1,"
    "profile-level-id=(string)42001f,level-asymmetry-allowed=(string)1,rtcp-fb-nack-pli=(boolean)true,"
    "rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-nack=(boolean)true;"
    "application/x-rtp,media=video,encoding-name=H264,payload=108,clock-rate=90000,packetization-mode=(string)1,"
    "profile-level-id=(string)42e01f,level-asymmetry-allowed=(string)1,rtcp-fb-nack-pli=(boolean)true,"
    "rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-nack=(boolean)true;"
    "application/x-rtp,media=video,encoding-name=H264,payload=123,clock-rate=90000,packetization-mode=(string)1,"
    "profile-level-id=(string)640032,level-asymmetry-allowed=(string)1,rtcp-fb-nack-pli=(boolean)true,"
    "rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-nack=(boolean)true";
const char* const kAudioCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,"
    "minptime=(string)10,useinbandfec=(string)1";

void init_gstreamer() {
  static std::once_flag once;
  // Each create() comes through here; call_once lets the first do the work and makes a concurrent
  // one wait until the library is ready.
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Takes the error over: its message is copied before it is freed. The fallback stands in for a
// missing error as well as for one without a message.
std::string take_gerror(GError* e, const char* fallback) {
  std::string text = e != nullptr && e->message != nullptr ? e->message : fallback;
  if (e != nullptr) g_error_free(e);
  return text;
}

// A promise the caller waits for under its stop token; the stack's reply is kept for it.
class Waiter {
 public:
  // Runs on whichever thread settles the promise, and also when the promise is interrupted or
  // expires. So done_ means only that it is no longer pending; promise_status() tells a reply from
  // the other outcomes.
  static void changed(GstPromise* p, gpointer data) {
    auto* self = static_cast<std::shared_ptr<Waiter>*>(data);
    (void)p;
    base::MutexLock lock((*self)->mu_);
    (*self)->done_ = true;
    (*self)->cv_.notify_all();
  }
  static void release(gpointer data) { delete static_cast<std::shared_ptr<Waiter>*>(data); }

  static GstPromise* promise(const std::shared_ptr<Waiter>& w) {
    // The promise owns a heap-allocated shared_ptr of its own, which release() deletes with the
    // promise. A reply that comes after the caller gave up therefore still finds a live waiter.
    return gst_promise_new_with_change_func(&Waiter::changed, new std::shared_ptr<Waiter>(w), &Waiter::release);
  }
  // True once the promise was answered; false on a stop or after the limit.
  bool wait(std::stop_token stop) {
    base::MutexLock lock(mu_);
    // The condition is tested before sleeping, so an answer that came before this call is not
    // missed. After a stop it is tested once more, and an answer already there still counts.
    return cv_.wait_for(mu_, stop, kCallLimit, [&]() QV_REQUIRES(mu_) { return done_; });
  }

 private:
  base::Mutex mu_;
  std::condition_variable_any cv_;  // waits on mu_ itself, the lock held by the waiter's MutexLock
  bool done_ QV_GUARDED_BY(mu_) = false;
};

// The error text of a call that got no answer: "<what>" after a stop, "<what> within N s" once the limit passed.
std::string unanswered(std::string what, const std::stop_token& stop) {
  if (!stop.stop_requested()) what += " within " + std::to_string(kCallLimit.count()) + " s";
  return what;
}

// The reply of an answered promise: nothing wrong, or the stack's error text.
base::Status promise_status(GstPromise* p) {
  // This does not block, since callers come here after Waiter::wait() saw the promise settle. It
  // just yields the outcome, and an interrupted or expired promise is not a reply.
  if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return base::Error("the call was not answered");
  const GstStructure* reply = gst_promise_get_reply(p);
  // A reply may be absent altogether when a call succeeds with nothing to return, so only an
  // "error" field counts as failure.
  if (reply != nullptr && gst_structure_has_field(reply, "error")) {
    GError* e = nullptr;
    // The structure hands out a copy of the error, which take_gerror() frees.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
    return base::Error(take_gerror(e, "failed"));
  }
  return {};
}

class GstChannel final : public DataChannel {
 public:
  // Takes over the reference that "create-data-channel" returned. The peer keeps a second one in
  // its own table, so the peer and this wrapper may go in either order.
  GstChannel(GstWebRTCDataChannel* ch, std::string label) : ch_(ch), label_(std::move(label)) {}
  ~GstChannel() override { g_object_unref(ch_); }

  std::string label() const override { return label_; }
  ReadyState ready_state() const override {
    GstWebRTCDataChannelState s{};
    g_object_get(ch_, "ready-state", &s, nullptr);
    // The switch is on the plain number because the element can report a value the enumeration
    // does not name. Such a value falls to the default, and the channel counts as not open yet.
    switch (static_cast<int>(s)) {
      case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return ReadyState::Open;
      case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return ReadyState::Closing;
      case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return ReadyState::Closed;
      default: return ReadyState::Connecting;  // 1.22 leaves a fresh channel at 0
    }
  }
  base::Status send_text(std::string text) override {
    GError* e = nullptr;
    // The text goes out as a C string, so it ends at the first zero byte.
    if (!gst_webrtc_data_channel_send_string_full(ch_, text.c_str(), &e)) return base::Error(take_gerror(e, "send"));
    return {};
  }
  base::Status send_binary(std::vector<std::uint8_t> bytes) override {
    // g_bytes_new copies the data, so the message does not depend on the vector. Our reference is
    // dropped right after the call, whether it worked or not.
    GBytes* b = g_bytes_new(bytes.data(), bytes.size());
    GError* e = nullptr;
    const gboolean ok = gst_webrtc_data_channel_send_data_full(ch_, b, &e);
    g_bytes_unref(b);
    if (!ok) return base::Error(take_gerror(e, "send"));
    return {};
  }
  void close() override { gst_webrtc_data_channel_close(ch_); }

  GstWebRTCDataChannel* raw() const { return ch_; }

 private:
  GstWebRTCDataChannel* ch_;
  std::string label_;
};

class GstPeer;

// What a signal handler gets: the peer, while it lives.
struct Link {
  // Weak on purpose: the peer holds the pipeline, the pipeline holds webrtcbin, and webrtcbin
  // holds its handlers' links. A strong pointer here would close that circle and the peer would
  // not be destroyed.
  std::weak_ptr<GstPeer> peer;
  // For a track's appsink this holds the track id in decimal, which new_sample_cb() and eos_cb()
  // parse back into a number. For the peer's own signals it is empty.
  std::string label;  // the channel's, for channel signals
  static void release(gpointer data, GClosure*) { delete static_cast<Link*>(data); }
};

// The object must already belong to a shared_ptr when start() runs: connect() stores
// weak_from_this(), and with no owner that pointer would be empty and the handlers would return
// without reporting anything.
class GstPeer final : public PeerConnection, public std::enable_shared_from_this<GstPeer> {
 public:
  GstPeer(std::shared_ptr<PeerEvents> events, GstPeerOptions options)
      : events_(std::move(events)), options_(options) {}
  ~GstPeer() override {
    // the last reference may go on one of the stack's own threads, where stopping the pipeline would wait for
    // itself: the pipeline is stopped and released on a thread of its own
    const bool running = !closed_.exchange(true);
    // After an earlier close() the tables are already empty and this releases nothing.
    release_handles();
    GstElement* p = std::exchange(pipeline_, nullptr);
    if (p == nullptr) return;
    std::thread([p, running] {
      // When close() has already brought the pipeline to NULL, only the last reference is left to
      // drop.
      if (running) gst_element_set_state(p, GST_STATE_NULL);
      gst_object_unref(p);
    }).detach();
  }

  base::Status start(const PeerConfig& config) {
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (pipeline_ == nullptr || webrtc_ == nullptr) return base::Error("webrtcbin is not installed");
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    // Max-bundle puts the media and the data channels on one transport. The latency is the jitter
    // buffer's, in milliseconds: packets may wait up to that long for late or resent ones.
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 220u, nullptr);
    // Choosing may block for up to stun_wait per URL except the last, which is not probed. An
    // empty result leaves the element without a STUN server.
    if (std::string url = choose_stun_server(config.stun_urls, options_.stun_wait); !url.empty()) {
      if (url.starts_with("stun:") && !url.starts_with("stun://")) url.insert(5, "//");
      g_object_set(webrtc_, "stun-server", url.c_str(), nullptr);
    }
    GObject* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice != nullptr) {
      // Without ICE over TCP the agent gathers UDP candidates only. g_object_get returned a
      // reference of our own, hence the unref after it.
      g_object_set(ice, "ice-tcp", FALSE, nullptr);
      g_object_unref(ice);
    }
    // The order of these two calls gives the order of the media sections in the offer, video
    // before audio, and candidates are matched to sections by that index. Video is only received,
    // while audio is offered in both directions.
    if (auto s = add_transceiver(GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, kVideoCaps); !s) return s;
    if (auto s = add_transceiver(GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, kAudioCaps); !s) return s;
    // The handlers are connected before the state change below, so nothing the element emits on
    // its way up is missed.
    connect(webrtc_, "on-ice-candidate", G_CALLBACK(&GstPeer::ice_candidate_cb), {});
    connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&GstPeer::gathering_cb), {});
    connect(webrtc_, "notify::connection-state", G_CALLBACK(&GstPeer::state_cb), {});
    connect(webrtc_, "pad-added", G_CALLBACK(&GstPeer::pad_added_cb), {});
    // data channels can be made only once the element is at least READY
    if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
      return base::Error("the pipeline did not start");
    return {};
  }

  base::Result<std::shared_ptr<DataChannel>> create_channel(const ChannelSpec& spec) override {
    // The index counts attempts, failed ones included, from zero. With fail_channel_at at 1 the
    // second call fails without reaching the stack, whatever its label.
    const int index = channels_made_++;
    if (index == options_.fail_channel_at) return base::Error("could not create data channel " + spec.label);
    GstStructure* opts = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, spec.ordered,
                                           "protocol", G_TYPE_STRING, spec.protocol.c_str(), nullptr);
    GstWebRTCDataChannel* ch = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", spec.label.c_str(), opts, &ch);
    gst_structure_free(opts);
    if (ch == nullptr) return base::Error("could not create data channel " + spec.label);
    // The label travels with each handler because the events name a channel by label, not by
    // object.
    connect(G_OBJECT(ch), "on-open", G_CALLBACK(&GstPeer::channel_open_cb), spec.label);
    connect(G_OBJECT(ch), "on-message-string", G_CALLBACK(&GstPeer::channel_text_cb), spec.label);
    connect(G_OBJECT(ch), "on-message-data", G_CALLBACK(&GstPeer::channel_data_cb), spec.label);
    {
      base::MutexLock lock(mu_);
      // A second reference for the peer, given back in release_handles(). The one from the signal
      // goes to the GstChannel below.
      channels_.push_back(G_OBJECT(g_object_ref(ch)));
    }
    return std::shared_ptr<DataChannel>(std::make_shared<GstChannel>(ch, spec.label));
  }

  base::Result<std::string> create_offer(std::stop_token stop) override {
    // The exchange makes the first offer start the pipeline, and later offers skip the state
    // change.
    if (!playing_.exchange(true) && gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      return base::Error("the pipeline did not start");
    auto w = std::make_shared<Waiter>();
    GstPromise* p = Waiter::promise(w);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, p);
    if (!w->wait(stop)) {
      // Tells the stack that the reply is no longer wanted. This runs Waiter::changed(), which
      // locks the waiter's mutex; wait() has let go of it by now, so the two do not block each
      // other.
      gst_promise_interrupt(p);
      gst_promise_unref(p);
      return base::Error(unanswered("the offer was not made", stop));
    }
    if (auto s = promise_status(p); !s) {
      gst_promise_unref(p);
      return s.error();
    }
    GstWebRTCSessionDescription* offer = nullptr;
    // The description is copied out of the reply, so the promise can be released first and the
    // copy has to be freed on its own.
    gst_structure_get(gst_promise_get_reply(p), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(p);
    if (offer == nullptr) return base::Error("the offer was not made");
    gchar* text = gst_sdp_message_as_text(offer->sdp);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(offer);
    return out;
  }

  base::Status set_local_description(const std::string& offer, std::stop_token stop) override {
    {
      // candidates come while the description is being set: their media ids are read from it
      base::MutexLock lock(mu_);
      local_sdp_ = offer;
    }
    return set_description(GST_WEBRTC_SDP_TYPE_OFFER, "set-local-description", offer, stop);
  }

  base::Status set_remote_answer(const std::string& answer, std::stop_token stop) override {
    return set_description(GST_WEBRTC_SDP_TYPE_ANSWER, "set-remote-description", answer, stop);
  }

  base::Status add_ice_candidate(const std::string& candidate, const std::string& sdp_mid,
                                 std::uint16_t sdp_mline_index, std::stop_token) override {
    (void)sdp_mid;  // the stack places candidates by their m-line index
    // 1.22 gives no answer for a candidate it cannot use: check its form here
    gchar** parts = g_strsplit(candidate.c_str(), " ", -1);
    const guint n = g_strv_length(parts);
    // A candidate line has foundation, component, transport, priority, address and port in fields
    // 0 to 5, then "typ" in field 6 and the type in field 7, so at least eight fields are needed.
    // The count is tested first, which keeps parts[6] in range; an empty string gives no fields
    // and is refused.
    const bool well_formed = n >= 8 && g_str_has_prefix(parts[0], "candidate:") && g_strcmp0(parts[6], "typ") == 0;
    g_strfreev(parts);
    if (!well_formed) return base::Error("not a candidate line");
    if (closed_.load()) return base::Error("the connection is closed");
    // The signal gives nothing back, so success from here on means that the candidate was handed
    // over, not that it led to a connection.
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(sdp_mline_index), candidate.c_str());
    return {};
  }

  base::Status request_keyframe(std::uint32_t track_id) override {
    GstPad* pad = nullptr;
    std::uint32_t ssrc = 0;
    {
      base::MutexLock lock(mu_);
      auto it = tracks_.find(track_id);
      if (it == tracks_.end()) return base::Error("no such track");
      // The extra reference keeps the pad valid once the lock is released, even if close() empties
      // the table meanwhile. The event is then pushed without the lock, because it runs through
      // the stack's own code.
      pad = GST_PAD(gst_object_ref(it->second.sink_pad));
      ssrc = it->second.ssrc;
    }
    // the RTP session turns this into a picture loss indication; a new count marks a new request
    GstEvent* e = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, ++key_unit_count_);
    GstStructure* s = gst_event_writable_structure(e);
    // The ssrc tells the RTP session which source the picture is wanted from. Pushing the event
    // hands it over even when the push fails, so it is not freed here.
    gst_structure_set(s, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    const gboolean sent = gst_pad_push_event(pad, e);  // from the sink pad upstream
    gst_object_unref(pad);
    if (!sent) return base::Error("the keyframe request was not taken");
    return {};
  }

  void close() override { shut_down(); }

 private:
  struct Track {
    // Not a reference of ours: the pipeline owns the element.
    GstElement* sink = nullptr;
    // A reference of ours, released in release_handles().
    GstPad* sink_pad = nullptr;
    std::uint32_t ssrc = 0;
  };

  void connect(gpointer obj, const char* signal, GCallback cb, std::string label) {
    // Each connection gets its own link, which GObject frees through Link::release() when the
    // handler is disconnected or the object goes away.
    auto* link = new Link{weak_from_this(), std::move(label)};
    g_signal_connect_data(obj, signal, cb, link, &Link::release, GConnectFlags{});
  }

  base::Status add_transceiver(GstWebRTCRTPTransceiverDirection dir, const char* caps_text) {
    GstCaps* caps = gst_caps_from_string(caps_text);
    GstWebRTCRTPTransceiver* t = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", dir, caps, &t);
    // The element keeps what it needs of the caps, so ours are released. The same holds for the
    // transceiver: the signal returned an extra reference, used here only to see that the call
    // worked.
    gst_caps_unref(caps);
    if (t == nullptr) return base::Error("could not add a transceiver");
    gst_object_unref(t);
    return {};
  }

  base::Status set_description(GstWebRTCSDPType type, const char* signal, const std::string& text,
                               std::stop_token stop) {
    if (closed_.load()) return base::Error("the connection is closed");
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    // A text that parses but contains no media section is refused like an unreadable one. Until
    // the description below takes it over, the message is ours to free.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), static_cast<guint>(text.size()),
                                     sdp) != GST_SDP_OK ||
        gst_sdp_message_medias_len(sdp) == 0) {
      gst_sdp_message_free(sdp);
      return base::Error("the session description cannot be read");
    }
    // The description owns the parsed message from here on, so freeing the description frees both.
    // That can happen right after the signal, which works on a copy.
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
    auto w = std::make_shared<Waiter>();
    GstPromise* p = Waiter::promise(w);
    g_signal_emit_by_name(webrtc_, signal, desc, p);
    gst_webrtc_session_description_free(desc);
    base::Status s;
    if (!w->wait(stop)) {
      gst_promise_interrupt(p);
      s = base::Error(unanswered("the session description was not taken", stop));
    } else {
      s = promise_status(p);
    }
    // Both outcomes meet here with one reference of ours left on the promise; after a time-out the
    // stack may still hold its own.
    gst_promise_unref(p);
    return s;
  }

  // Finds the media id for an m-line index by parsing the stored offer afresh. There is none while
  // no offer is stored, when the index is past the last section, or when the section has no "mid"
  // attribute.
  std::optional<std::string> mid_of(guint mline) {
    base::MutexLock lock(mu_);
    if (local_sdp_.empty()) return std::nullopt;
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    std::optional<std::string> mid;
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(local_sdp_.data()),
                                     static_cast<guint>(local_sdp_.size()), sdp) == GST_SDP_OK &&
        mline < gst_sdp_message_medias_len(sdp)) {
      const char* m = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, mline), "mid");
      // Copied into a string, because the attribute belongs to the message freed below.
      if (m != nullptr) mid = m;
    }
    gst_sdp_message_free(sdp);
    return mid;
  }

  void shut_down() {
    // The flag is set before the pipeline stops, so handlers that fire during the shutdown are
    // turned away by live(). A second close, or one on a peer without a pipeline, does nothing.
    if (closed_.exchange(true) || pipeline_ == nullptr) return;
    // Going to NULL waits for the streaming threads to end, so close() must not be called from one
    // of them.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    release_handles();
  }

  // Our references to the channels and the tracks' pads.
  void release_handles() {
    // The tables are swapped out under the lock and released after it, since dropping a last
    // reference can run the stack's clean-up code. They are left empty, which makes a second call
    // harmless.
    std::vector<GObject*> channels;
    std::unordered_map<std::uint32_t, Track> tracks;
    {
      base::MutexLock lock(mu_);
      channels.swap(channels_);
      tracks.swap(tracks_);
    }
    for (GObject* ch : channels) g_object_unref(ch);
    for (auto& [id, t] : tracks) gst_object_unref(t.sink_pad);
  }

  static std::shared_ptr<GstPeer> live(gpointer data) {
    // The strong reference keeps the peer alive while the handler runs. It may turn out to be the
    // last one, and then the destructor runs on the stack's thread.
    std::shared_ptr<GstPeer> self = static_cast<Link*>(data)->peer.lock();
    if (!self || self->closed_.load()) return nullptr;
    return self;
  }

  static void ice_candidate_cb(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto self = live(data);
    if (!self) return;
    LocalCandidate c;
    c.candidate = candidate != nullptr ? candidate : "";
    // The media id comes from the stored offer, as the signal gives only the index. mid_of() has
    // released the lock before the event goes out.
    c.sdp_mid = self->mid_of(mline);
    c.sdp_mline_index = static_cast<std::uint16_t>(mline);
    self->events_->on_ice_candidate(std::move(c));
  }

  static void gathering_cb(GstElement* el, GParamSpec*, gpointer data) {
    auto self = live(data);
    if (!self) return;
    GstWebRTCICEGatheringState s{};
    g_object_get(el, "ice-gathering-state", &s, nullptr);
    // An empty candidate marks the end of gathering. It is sent once, even if the state leaves
    // COMPLETE and comes back to it.
    if (s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && !self->gathered_.exchange(true))
      self->events_->on_ice_candidate(std::nullopt);
  }

  static void state_cb(GstElement* el, GParamSpec*, gpointer data) {
    auto self = live(data);
    if (!self) return;
    GstWebRTCPeerConnectionState s{};
    // The notification carries no value, so the state is read from the element. After two quick
    // changes both handlers may read the later one, and the same state may be reported twice.
    g_object_get(el, "connection-state", &s, nullptr);
    PeerState out = PeerState::Unspecified;
    switch (s) {
      case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: out = PeerState::New; break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: out = PeerState::Connecting; break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: out = PeerState::Connected; break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: out = PeerState::Disconnected; break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: out = PeerState::Failed; break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: out = PeerState::Closed; break;
    }
    if (out == PeerState::Connected) self->watch_transports();
    self->report_state(out);
  }

  // 1.22 keeps its connection state when the far side closes the stream; its DTLS and SCTP transports do tell
  void watch_transports() {
    // Connected can come again after a disconnect; the flag keeps the transports from getting a
    // second set of handlers.
    if (watching_.exchange(true)) return;
    GObject* sctp = nullptr;
    g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
    if (sctp == nullptr) return;
    connect(sctp, "notify::state", G_CALLBACK(&GstPeer::sctp_state_cb), {});
    GObject* dtls = nullptr;
    g_object_get(sctp, "transport", &dtls, nullptr);
    if (dtls != nullptr) {
      // The handler stays on the transport after our reference is dropped, for as long as the
      // stack keeps the object.
      connect(dtls, "notify::state", G_CALLBACK(&GstPeer::dtls_state_cb), {});
      g_object_unref(dtls);
    }
    g_object_unref(sctp);
  }
  static void sctp_state_cb(GObject* t, GParamSpec*, gpointer data) {
    auto self = live(data);
    if (!self) return;
    GstWebRTCSCTPTransportState s{};
    g_object_get(t, "state", &s, nullptr);
    if (s == GST_WEBRTC_SCTP_TRANSPORT_STATE_CLOSED) self->report_state(PeerState::Closed);
  }
  static void dtls_state_cb(GObject* t, GParamSpec*, gpointer data) {
    auto self = live(data);
    if (!self) return;
    GstWebRTCDTLSTransportState s{};
    g_object_get(t, "state", &s, nullptr);
    if (s == GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED) self->report_state(PeerState::Closed);
  }

  void report_state(PeerState s) {
    // The connection state, SCTP and DTLS can each report the same end, and the first Closed is
    // the one passed on. Other states go through unfiltered, repeats included.
    if (s == PeerState::Closed && remote_closed_.exchange(true)) return;
    events_->on_peer_state(s);
  }

  static void channel_open_cb(GstWebRTCDataChannel*, gpointer data) {
    auto self = live(data);
    if (self) self->events_->on_channel_open(static_cast<Link*>(data)->label);
  }
  static void channel_text_cb(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto self = live(data);
    if (!self) return;
    const std::string_view t = text != nullptr ? text : "";
    // The bytes go without a terminating zero, and the last argument marks them as text. A null
    // pointer from the stack arrives as an empty message.
    self->events_->on_channel_message(static_cast<Link*>(data)->label, std::vector<std::uint8_t>(t.begin(), t.end()),
                                      true);
  }
  static void channel_data_cb(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto self = live(data);
    if (!self) return;
    gsize n = 0;
    // GLib may return null for an empty block, so a null pointer here also becomes an empty
    // message and not a lost one.
    const auto* p = bytes != nullptr ? static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &n)) : nullptr;
    self->events_->on_channel_message(static_cast<Link*>(data)->label,
                                      p != nullptr ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{},
                                      false);
  }

  static GstFlowReturn new_sample_cb(GstAppSink* sink, gpointer data) {
    // The sample is pulled before the peer is looked at, so the sink's queue drains even while the
    // peer is going away. Null means the stream ended or the sink was stopped.
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    auto self = live(data);
    GstBuffer* buf = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (self && buf != nullptr && gst_buffer_map(buf, &map, GST_MAP_READ)) {
      // The packet is copied because the mapped memory is valid only until the unmap, while the
      // event takes its bytes by ownership.
      std::vector<std::uint8_t> packet(map.data, map.data + map.size);
      gst_buffer_unmap(buf, &map);
      self->events_->on_rtp(static_cast<std::uint32_t>(std::stoul(static_cast<Link*>(data)->label)),
                            std::move(packet));
    }
    gst_sample_unref(sample);
    // A packet dropped for a closed peer still returns OK, so that closing does not show up in the
    // pipeline as a stream error.
    return GST_FLOW_OK;
  }
  static void eos_cb(GstAppSink*, gpointer data) {
    auto self = live(data);
    if (self) self->events_->on_track_end(static_cast<std::uint32_t>(std::stoul(static_cast<Link*>(data)->label)));
  }

  static void pad_added_cb(GstElement*, GstPad* pad, gpointer data) {
    auto self = live(data);
    // Received media leaves webrtcbin through source pads; a sink pad would be for sending and
    // makes no track.
    if (!self || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    self->add_track(pad);
  }

  void add_track(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A new pad may not have its caps fixed yet; the query then gives what it could carry, and the
    // first structure is used.
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    TrackInfo info;
    info.id = next_track_++;
    if (caps != nullptr && gst_caps_get_size(caps) > 0) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      const char* media = gst_structure_get_string(s, "media");
      const char* codec = gst_structure_get_string(s, "encoding-name");
      if (g_strcmp0(media, "video") == 0) info.kind = TrackKind::Video;
      else if (g_strcmp0(media, "audio") == 0) info.kind = TrackKind::Audio;
      // With media "video" and encoding name "H264" this gives "video/H264". A missing part stays
      // empty but the slash remains.
      info.mime = std::string(media != nullptr ? media : "") + "/" + (codec != nullptr ? codec : "");
      gint rate = 0;
      if (gst_structure_get_int(s, "clock-rate", &rate) && rate > 0) info.clock_rate = static_cast<std::uint32_t>(rate);
      guint ssrc = 0;
      if (gst_structure_get_uint(s, "ssrc", &ssrc)) info.ssrc = ssrc;
    }
    if (caps != nullptr) gst_caps_unref(caps);

    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // With sync off, packets are handed out on arrival instead of at their clock time. With async
    // off, the sink does not make the pipeline's state change wait for a first packet. Signals are
    // off because the callbacks below do that work.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks cbs{};
    cbs.eos = &GstPeer::eos_cb;
    cbs.new_sample = &GstPeer::new_sample_cb;
    auto* link = new Link{weak_from_this(), std::to_string(info.id)};
    // The sink owns the link from here and deletes it together with the callbacks.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, link, [](gpointer d) { delete static_cast<Link*>(d); });
    gst_bin_add(GST_BIN(pipeline_), sink);
    GstPad* sink_pad = gst_element_get_static_pad(sink, "sink");
    {
      base::MutexLock lock(mu_);
      // The table gets its own reference to the pad, and the local one is dropped at the end of
      // this method.
      tracks_[info.id] = Track{sink, GST_PAD(gst_object_ref(sink_pad)), info.ssrc};
    }
    // the track is announced before its first packet can arrive
    events_->on_track(info);
    // The sink was added to a pipeline already running and does not follow its state by itself. It
    // has to be started before the link, or it would refuse the first packets.
    gst_element_sync_state_with_parent(sink);
    // Linking comes last: data can flow from this point, and by now the track is in the table,
    // announced, and its sink is ready.
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);
  }

  std::shared_ptr<PeerEvents> events_;
  GstPeerOptions options_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;  // owned by the pipeline
  // Set once, by close() or the destructor, and not cleared again.
  std::atomic<bool> closed_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> remote_closed_{false};
  std::atomic<bool> watching_{false};
  std::atomic<int> key_unit_count_{0};
  std::atomic<std::uint32_t> next_track_{0};
  int channels_made_ = 0;  // the connection sequence's thread only
  std::atomic<bool> gathered_{false};
  // Let go before an event is called, so an event handler may call back into the peer.
  base::Mutex mu_;
  std::vector<GObject*> channels_ QV_GUARDED_BY(mu_);
  std::unordered_map<std::uint32_t, Track> tracks_ QV_GUARDED_BY(mu_);
  std::string local_sdp_ QV_GUARDED_BY(mu_);
};

}  // namespace

namespace {

// "stun:host:port", "stun://host:port" or "stun:[v6]:port" into host and port ("3478" when none is given).
bool split_stun_url(std::string url, std::string& host, std::string& port) {
  if (!url.starts_with("stun:")) return false;
  url.erase(0, 5);
  if (url.starts_with("//")) url.erase(0, 2);
  port = "3478";
  if (url.starts_with("[")) {
    const std::size_t close = url.find(']');
    if (close == std::string::npos) return false;
    host = url.substr(1, close - 1);
    if (close + 1 < url.size()) {
      if (url[close + 1] != ':') return false;
      // Skips the bracket and the colon. Text after the bracket that does not start with a colon
      // was refused above.
      port = url.substr(close + 2);
    }
  } else {
    const std::size_t colon = url.rfind(':');
    host = url.substr(0, colon);
    if (colon != std::string::npos) port = url.substr(colon + 1);
  }
  // A trailing colon with nothing after it replaces the default port with an empty one and is
  // refused here.
  return !host.empty() && !port.empty();
}

// A Binding success response to `id` that carries a (XOR-)MAPPED-ADDRESS.
bool binding_answer(const std::uint8_t* p, std::size_t n, const std::uint8_t (&id)[12]) {
  // The fixed STUN header takes 20 bytes, and its first two, 0x0101, are the type of a Binding
  // success.
  if (n < 20 || p[0] != 0x01 || p[1] != 0x01) return false;
  const std::size_t length = static_cast<std::size_t>(p[2] << 8 | p[3]);
  // The length field leaves out the header, so the whole message is 20 + length bytes and must fit
  // in what was received. Bytes 4 to 7 are STUN's magic cookie.
  if (20 + length > n || p[4] != 0x21 || p[5] != 0x12 || p[6] != 0xA4 || p[7] != 0x42) return false;
  // The transaction id ties the answer to our request; another message on the socket does not
  // count.
  if (std::memcmp(p + 8, id, sizeof(id)) != 0) return false;
  for (std::size_t at = 20; at + 4 <= 20 + length;) {
    const unsigned type = static_cast<unsigned>(p[at] << 8 | p[at + 1]);
    const std::size_t size = static_cast<std::size_t>(p[at + 2] << 8 | p[at + 3]);
    // An attribute that claims to reach past the message makes the whole answer invalid.
    if (at + 4 + size > 20 + length) return false;
    // Eight bytes are the size of an IPv4 address value, the smaller of the two kinds. The address
    // itself is not read: its presence is enough.
    if ((type == 0x0020 || type == 0x0001) && size >= 8) return true;
    // Values are padded to a multiple of four: one of 5 bytes takes 8, so with its 4-byte header
    // the next attribute starts 12 bytes on.
    at += 4 + (size + 3) / 4 * 4;
  }
  return false;
}

}  // namespace

// One STUN host's first address, looked up on a thread of its own: a name server that is slow to answer cannot hold
// the caller past its deadline (the lookup then ends on its own and its result is dropped).
struct StunLookup {
  base::Mutex mutex;
  base::CondVar done_cv;
  bool done QV_GUARDED_BY(mutex) = false;
  bool found QV_GUARDED_BY(mutex) = false;
  sockaddr_storage address QV_GUARDED_BY(mutex){};
  socklen_t length QV_GUARDED_BY(mutex) = 0;
};

bool resolve_stun_host(const std::string& host, const std::string& port, std::chrono::steady_clock::time_point deadline,
                       sockaddr_storage& address, socklen_t& length) {
  // Shared with the lookup thread, which may still be writing its result after this function has
  // returned.
  auto lookup = std::make_shared<StunLookup>();
  const bool started = base::start_detached([lookup, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The slow call runs before the lock is taken, so the caller can wake at its deadline. The
    // size check protects the copy below.
    const bool ok = getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0 && found != nullptr &&
                    found->ai_addrlen <= sizeof(sockaddr_storage);
    base::MutexLock lock(lookup->mutex);
    if (ok) {
      std::memcpy(&lookup->address, found->ai_addr, found->ai_addrlen);
      lookup->length = found->ai_addrlen;
    }
    if (found != nullptr) freeaddrinfo(found);
    lookup->found = ok;
    lookup->done = true;
    lookup->done_cv.notify_all();
  });
  if (!started) return false;  // no thread for the lookup: the server counts as not answering
  base::MutexLock lock(lookup->mutex);
  lookup->done_cv.wait_until(lock, deadline, [&]() QV_REQUIRES(lookup->mutex) { return lookup->done; });
  // This covers a failed lookup and one that is not finished yet, since found is set together with
  // done.
  if (!lookup->found) return false;
  address = lookup->address;
  length = lookup->length;
  return true;
}

bool stun_server_answers(const std::string& url, std::chrono::milliseconds wait) {
  std::string host, port;
  if (!split_stun_url(url, host, port)) return false;
  // The wait covers the name's lookup and the binding exchange together.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!resolve_stun_host(host, port, deadline, address, length)) return false;
  const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  // Connecting a UDP socket sends nothing. It fixes the far address, so send() needs none and
  // recv() yields datagrams from that address alone.
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (!connected) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  // A Binding request without attributes: type 1, length 0 and the cookie. The remaining 12 bytes
  // are zero until the transaction id is copied in.
  std::uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  std::uint8_t id[12];
  std::random_device random;
  for (std::uint8_t& b : id) b = static_cast<std::uint8_t>(random());
  std::memcpy(request + 8, id, sizeof(id));
  // Set to now, so the first pass of the loop sends at once.
  auto next_send = std::chrono::steady_clock::now();
  bool answered = false;
  while (!answered) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (now >= next_send) {
      (void)send(fd, request, sizeof(request), MSG_NOSIGNAL);
      // UDP may lose a packet, so the request is repeated with the same id and an answer to an
      // earlier copy still counts. With 1000 ms left, it goes out at about 0, 250, 500 and 750 ms.
      next_send = now + std::chrono::milliseconds(250);
    }
    const auto until = std::min(deadline, next_send);
    pollfd pfd{fd, POLLIN, 0};
    // Rounding up turns the last 0.4 ms into 1, where rounding down would give 0 and make the loop
    // spin. A negative value becomes 0, because poll() takes a negative time-out as no limit.
    const int ms = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (poll(&pfd, 1, ms < 0 ? 0 : ms) <= 0 || !(pfd.revents & POLLIN)) continue;
    std::uint8_t answer[548];
    const ssize_t n = recv(fd, answer, sizeof(answer), 0);
    // An answer that does not match leaves the loop running until the deadline.
    if (n > 0) answered = binding_answer(answer, static_cast<std::size_t>(n), id);
  }
  ::close(fd);
  return answered;
}

std::string choose_stun_server(const std::vector<std::string>& urls, std::chrono::milliseconds wait) {
  if (urls.empty()) return {};
  // Servers are tried in order, and the last is taken untested when the others stay silent. One
  // URL alone is thus used without a probe; three with a wait of 500 ms cost at most about a
  // second.
  for (std::size_t i = 0; i + 1 < urls.size(); ++i)
    if (stun_server_answers(urls[i], wait)) return urls[i];
  return urls.back();
}

base::Result<std::shared_ptr<PeerConnection>> GstPeerFactory::create(const PeerConfig& config,
                                                                    std::shared_ptr<PeerEvents> events) {
  init_gstreamer();
  auto peer = std::make_shared<GstPeer>(std::move(events), options_);
  // On failure the local pointer holds the only reference, so leaving here destroys the peer, and
  // its destructor releases what start() had built.
  if (auto s = peer->start(config); !s) return s.error();
  return std::shared_ptr<PeerConnection>(std::move(peer));
}

}  // namespace webrtc
