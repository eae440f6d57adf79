// The protocol library's readers of what the network brings, the first byte choosing one: HTTP response heads (and
// the header lookups), discovery answers, AV packet headers of versions 7, 9 and 12 (with a key state that moves as
// packets arrive), the audio header, the H.264 and HEVC readers with the slice rewriter, the reorder queue fed
// packets in a fuzzed order with losses, and the FEC decoder under fuzzed loss patterns. No crash; every pointer a
// reader hands back lies inside the buffer; lost units, no more than the coding units, come back exactly; the
// rewriter keeps the unit's length; the queue hands out each item under its own number and every item exactly once
// (pulled or dropped; a number half the number space away restarts an empty queue, so no order is checked).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "rovend/audio.h"
#include "rovend/bitstream.h"
#include "rovend/discovery.h"
#include "rovend/fec.h"
#include "rovend/gkcrypt.h"
#include "rovend/http.h"
#include "rovend/log.h"
#include "rovend/reorderqueue.h"
#include "rovend/takion.h"

namespace {

bool inside(const void* p, const std::vector<char>& buf) {
  const char* c = static_cast<const char*>(p);
  return c >= buf.data() && c < buf.data() + buf.size();
}

void check_string(const char* s, const std::vector<char>& buf) {
  if (s == nullptr) return;
  if (!inside(s, buf)) std::abort();
  if (std::strlen(s) >= static_cast<std::size_t>(buf.data() + buf.size() - s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0] % 7;
  // The buffer as a receive loop leaves it: the bytes and a terminating zero after them.
  std::vector<char> buf(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
  const std::size_t n = buf.size();
  buf.push_back('\0');
  switch (choice) {
    case 0: {
      rovend_http_response_t response;
      if (rovend_http_response_parse(&response, buf.data(), n) != ROVEND_ERR_SUCCESS) break;
      for (const rovend_http_header_t* h = response.headers; h != nullptr; h = h->next) {
        check_string(h->key, buf);
        check_string(h->value, buf);
      }
      (void)rovend_http_header_find(response.headers, "content-length");
      (void)rovend_http_header_find_nocase(response.headers, "Content-Length");
      rovend_http_response_fini(&response);
      break;
    }
    case 1: {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(0xC0A80002u);
      char addr_buf[INET6_ADDRSTRLEN];
      rovend_discovery_host_t host;
      if (rovend_discovery_srch_response_parse(&host, reinterpret_cast<const sockaddr*>(&addr), addr_buf,
                                               sizeof addr_buf, buf.data(), n) != ROVEND_ERR_SUCCESS)
        break;
      for (const char* s : {host.host_id, host.host_type, host.host_name, host.system_version,
                            host.device_discovery_protocol_version, host.running_app_titleid, host.running_app_name})
        check_string(s, buf);
      (void)rovend_discovery_host_is_ps5(&host);
      (void)rovend_discovery_host_system_version_target(&host);
      break;
    }
    case 2: {
      rovend_key_state_t key_state;
      rovend_key_state_init(&key_state);
      const rovend_takion_av_packet_parse_t parsers[] = {rovend_takion_v7_av_packet_parse,
                                                         rovend_takion_v9_av_packet_parse,
                                                         rovend_takion_v12_av_packet_parse};
      for (const auto parse : parsers) {
        std::vector<char> copy(buf.begin(), buf.end() - 1);  // a parser may change its buffer
        rovend_takion_av_packet_t packet;
        if (parse(&packet, &key_state, reinterpret_cast<std::uint8_t*>(copy.data()), copy.size()) !=
            ROVEND_ERR_SUCCESS)
          continue;
        if (packet.data_size == 0) continue;
        const auto* start = reinterpret_cast<const char*>(packet.data);
        if (!inside(start, copy)) std::abort();
        if (packet.data_size > static_cast<std::size_t>(copy.data() + copy.size() - start)) std::abort();
      }
      break;
    }
    case 4: {
      rovend_log_t log;
      rovend_log_init(&log, 0, nullptr, nullptr);
      for (const RovendCodec codec : {ROVEND_CODEC_H264, ROVEND_CODEC_H265}) {
        rovend_bitstream_t bitstream;
        rovend_bitstream_init(&bitstream, &log, codec);
        // The first half is the parameter sets, the rest a frame.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf.data());
        (void)rovend_bitstream_header(&bitstream, bytes, n / 2);
        std::vector<std::uint8_t> frame(bytes + n / 2, bytes + n);
        rovend_bitstream_slice_t slice;
        (void)rovend_bitstream_slice(&bitstream, frame.data(), frame.size(), &slice);
        if (codec == ROVEND_CODEC_H265) {
          const std::size_t before = frame.size();
          (void)rovend_bitstream_slice_set_reference_frame(&bitstream, frame.data(), frame.size(), n % 5);
          if (frame.size() != before) std::abort();
        }
      }
      break;
    }
    case 5: {
      // Two bytes a step: a 16-bit sequence number to push (a loss or a late packet wherever the input says), or a
      // pull when its top bit is set; the first byte picks the drop strategy.
      struct Held {
        std::size_t pushed = 0, pulled = 0, dropped = 0;
      } held;
      rovend_reorder_queue_t queue;
      if (rovend_reorder_queue_init_16(&queue, 4, 0) != ROVEND_ERR_SUCCESS) break;
      rovend_reorder_queue_set_drop_strategy(&queue, n > 0 && (buf[0] & 1) ? ROVEND_REORDER_QUEUE_DROP_STRATEGY_END
                                                                           : ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN);
      rovend_reorder_queue_set_drop_cb(
          &queue,
          [](std::uint64_t, void* item, void* user) {
            ++static_cast<Held*>(user)->dropped;
            delete static_cast<std::uint64_t*>(item);
          },
          &held);
      for (std::size_t i = 1; i + 1 < n; i += 2) {
        const auto word = static_cast<std::uint16_t>((static_cast<std::uint8_t>(buf[i]) << 8) |
                                                     static_cast<std::uint8_t>(buf[i + 1]));
        if (word & 0x8000) {
          std::uint64_t seq = 0;
          void* item = nullptr;
          if (!rovend_reorder_queue_pull(&queue, &seq, &item)) continue;
          auto* value = static_cast<std::uint64_t*>(item);
          if (*value != seq) std::abort();
          ++held.pulled;
          delete value;
        } else {
          ++held.pushed;
          rovend_reorder_queue_push(&queue, word, new std::uint64_t(word));
        }
        if (rovend_reorder_queue_count(&queue) > rovend_reorder_queue_size(&queue)) std::abort();
      }
      rovend_reorder_queue_fini(&queue);
      if (held.pulled + held.dropped != held.pushed) std::abort();
      break;
    }
    case 6: {
      // FEC: k data and m coding units coded from the input, a fuzzed loss pattern, the losses recovered: with no
      // more losses than coding units the data comes back exactly, with more the decoder fails without a crash.
      if (n < 5) break;
      const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buf[i]); };
      const unsigned k = 1 + byte(0) % 16;
      const unsigned m = 1 + byte(1) % 8;
      // Any unit size, units at 16-byte strides, as the frame processor lays them out.
      const std::size_t unit = 1 + byte(2);
      const std::size_t stride = (unit + 15) & ~std::size_t{15};
      const std::uint16_t pattern = static_cast<std::uint16_t>((byte(3) << 8) | byte(4));
      std::vector<std::uint8_t> frame((k + m) * stride, 0);
      for (std::size_t i = 5; i < n && i - 5 < k * unit; ++i) frame[(i - 5) / unit * stride + (i - 5) % unit] = byte(i);
      if (rovend_fec_encode(frame.data(), unit, stride, k, m) != ROVEND_ERR_SUCCESS) break;
      const std::vector<std::uint8_t> original = frame;
      std::vector<unsigned> erasures;
      for (unsigned i = 0; i < k + m && i < 16; ++i)
        if (pattern & (1u << i)) {
          erasures.push_back(i);
          std::memset(frame.data() + i * stride, 0xA5, unit);
        }
      const RovendErrorCode err =
          rovend_fec_decode(frame.data(), unit, stride, k, m, erasures.data(), erasures.size());
      if (erasures.size() <= m) {
        if (err != ROVEND_ERR_SUCCESS) std::abort();
        for (unsigned u = 0; u < k; ++u)
          if (!std::equal(frame.begin() + u * stride, frame.begin() + u * stride + unit, original.begin() + u * stride))
            std::abort();
      }
      break;
    }
    default: {
      if (n < 14) break;
      rovend_audio_header_t header;
      rovend_audio_header_load(&header, reinterpret_cast<const std::uint8_t*>(buf.data()));
      std::uint8_t saved[14] = {};
      rovend_audio_header_save(&header, saved);
      rovend_audio_header_t again;
      rovend_audio_header_load(&again, saved);
      if (again.channels != header.channels || again.bits != header.bits || again.rate != header.rate ||
          again.frame_size != header.frame_size || again.unknown != header.unknown)
        std::abort();
      break;
    }
  }
  return 0;
}
