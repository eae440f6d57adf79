// Takion receive path, stream cipher and FEC decoding benchmarks. Each prints our figure beside the figure it is
// measured against: a 15 Mbit/s stream and a 1 Gbit/s link in packets per second for Takion, the 16.7 ms frame
// budget of 60 frames per second for FEC.
#include "rovend/crypto.h"
#include "rovend/fec.h"
#include "rovend/gkcrypt.h"
#include "rovend/takion.h"
#include "rovend/time.h"

#include <benchmark/benchmark.h>

#include <jerasure.h>
#include <jerasure/cauchy.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A video payload of 1400 bytes: 15 Mbit/s is about 1340 such packets a second, 1 Gbit/s about 86000 (counting
// the packets' own headers and those of IP and UDP, 1450 bytes on the wire).
constexpr size_t kPayload = 1400;
constexpr double kPacketsPerSecond15Mbit = 15e6 / 8 / 1400;
constexpr double kPacketsPerSecond1Gbit = 86000;

const uint8_t kHandshakeKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
const uint8_t kSecret[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t *p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}

// Key stream requests that missed the generator's ring (served by direct generation instead); counted, not printed.
std::atomic<uint64_t> g_ring_misses{0};
rovend_log_t *ring_log() {
  static rovend_log_t log = [] {
    rovend_log_t l;
    rovend_log_init(&l, ROVEND_LOG_WARNING,
                    [](uint32_t, const char *msg, void *) {
                      if (strstr(msg, "not in the buffer")) g_ring_misses++;
                    },
                    nullptr);
    return l;
  }();
  return &log;
}

uint64_t thread_cpu_ns(pthread_t t) {
  clockid_t cid;
  if (pthread_getcpuclockid(t, &cid) != 0) return 0;
  timespec ts;
  clock_gettime(cid, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// A connected client Takion with both key streams (the console's with the stream connection's 64-chunk ring) and a
// console socket that sends version 12 video packets with MACs. The client's callback decrypts each payload, as the
// stream connection does before the video receiver gets it.
struct Link {
  int console = -1;
  sockaddr_in addr = {};
  rovend_takion_t takion = {};
  rovend_log_t log;
  rovend_gkcrypt_t client_local, client_remote, console_local;
  std::atomic<uint64_t> received{0};
  std::atomic<bool> connected{false};
  uint32_t client_tag = 0;
  uint16_t packet_index = 0;
  uint32_t key_pos = 0x100;
  bool ok = false;

  static void cb(rovend_takion_event_t *e, void *user) {
    Link *l = static_cast<Link *>(user);
    switch (e->type) {
      case ROVEND_TAKION_EVENT_TYPE_CONNECTED: l->connected = true; break;
      case ROVEND_TAKION_EVENT_TYPE_DATA:
        rovend_mutex_lock(&l->takion.gkcrypt_local_mutex);
        l->takion.gkcrypt_local = &l->client_local;
        rovend_mutex_unlock(&l->takion.gkcrypt_local_mutex);
        l->takion.gkcrypt_remote = &l->client_remote;
        l->received++;
        break;
      case ROVEND_TAKION_EVENT_TYPE_AV:
        rovend_gkcrypt_decrypt(&l->client_remote, e->av->key_pos + 16, e->av->data, e->av->data_size);
        l->received++;
        break;
      default: break;
    }
  }

  std::vector<uint8_t> recv_one(int ms) {
    pollfd p = {console, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return {};
    uint8_t buf[2048];
    sockaddr_in from = {};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(console, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n <= 0) return {};
    connect(console, reinterpret_cast<sockaddr *>(&from), len);
    return std::vector<uint8_t>(buf, buf + n);
  }

  std::vector<uint8_t> control(uint8_t chunk, uint8_t flags, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> p(17 + data.size(), 0);
    put32(&p[1], client_tag);
    p[13] = chunk;
    p[14] = flags;
    put16(&p[15], static_cast<uint16_t>(data.size() + 4));
    memcpy(&p[17], data.data(), data.size());
    return p;
  }

  Link() {
    rovend_log_init(&log, ROVEND_LOG_ERROR, [](uint32_t, const char *msg, void *) { fprintf(stderr, "%s\n", msg); },
                    nullptr);
    rovend_gkcrypt_init(&client_local, nullptr, 0, 2, kHandshakeKey, kSecret);
    rovend_gkcrypt_init(&client_remote, ring_log(), ROVEND_GKCRYPT_KEY_BUF_BLOCKS_DEFAULT, 3, kHandshakeKey, kSecret);
    rovend_gkcrypt_init(&console_local, nullptr, 0, 3, kHandshakeKey, kSecret);
    console = socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(console, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(console, reinterpret_cast<sockaddr *>(&addr), &len);

    rovend_takion_connect_info_t info = {};
    info.log = &log;
    info.sa = reinterpret_cast<sockaddr *>(&addr);
    info.sa_len = sizeof(addr);
    info.cb = &Link::cb;
    info.cb_user = this;
    info.enable_crypt = true;
    info.protocol_version = 12;
    info.close_socket = true;
    rovend_key_state_init(&takion.key_state);
    if (rovend_takion_connect(&takion, &info, ROVEND_INVALID_SOCKET) != ROVEND_ERR_SUCCESS) return;
    auto init = recv_one(2000);
    if (init.size() != 33) return;
    client_tag = static_cast<uint32_t>(init[17]) << 24 | init[18] << 16 | init[19] << 8 | init[20];
    std::vector<uint8_t> ack(48, 0);
    put32(&ack[0], 0x1000);
    put32(&ack[4], 0x19000);
    put16(&ack[8], 100);
    put16(&ack[10], 100);
    put32(&ack[12], 0x1000);
    auto p = control(2, 0, ack);
    send(console, p.data(), p.size(), 0);
    if (recv_one(2000).size() != 49) return;
    p = control(0xb, 0, {});
    send(console, p.data(), p.size(), 0);
    // a data message makes the client set its key streams
    std::vector<uint8_t> d = {0, 0, 0x10, 0, 0, 2, 0, 0, 0, 'k'};
    p = control(0, 1, d);
    send(console, p.data(), p.size(), 0);
    for (int i = 0; i < 200 && received.load() < 1; i++) usleep(1000);
    ok = connected && received.load() == 1;
  }

  ~Link() {
    rovend_takion_close(&takion);
    close(console);
    rovend_gkcrypt_fini(&client_local);
    rovend_gkcrypt_fini(&client_remote);
    rovend_gkcrypt_fini(&console_local);
  }

  // the next video packet, with its MAC
  void next_packet(std::vector<uint8_t> &p) {
    p.assign(21 + kPayload, 0x5a);
    p[0] = 2;
    put16(&p[1], packet_index);
    put16(&p[3], packet_index);  // one unit a frame
    put32(&p[5], 0);  // unit 0 of 1, no FEC
    p[9] = 3;
    put32(&p[10], 0);
    put32(&p[14], key_pos);
    put16(&p[18], 0);
    p[20] = 0;
    uint8_t mac[4];
    rovend_gkcrypt_gmac(&console_local, key_pos, p.data(), p.size(), mac);
    memcpy(&p[10], mac, 4);
    packet_index++;
    key_pos += static_cast<uint32_t>(kPayload + 16 + 8);
  }
};

// Video packets from the console through the client's receive thread (socket, MAC check, header, reorder queue,
// payload decryption). rx_core_pps counts packets per second of the receive thread's own CPU time: what one core
// gives. The sender computes the console's MACs on another thread.
void BM_TakionReceivePath(benchmark::State &state) {
  Link link;
  if (!link.ok) {
    state.SkipWithError("Takion link failed");
    return;
  }
  std::vector<uint8_t> packet;
  const uint64_t window = 48;  // in flight at most: the client's socket buffer of 102400 bytes holds about 70
  uint64_t sent = 0;
  const uint64_t base = link.received.load();
  const uint64_t misses_start = g_ring_misses.load();
  const uint64_t cpu_start = thread_cpu_ns(link.takion.thread.thread);
  const uint64_t wall_start = rovend_time_now_monotonic_us();
  for (auto _ : state) {
    link.next_packet(packet);
    while (sent - (link.received.load() - base) >= window) {
    }
    send(link.console, packet.data(), packet.size(), 0);
    sent++;
  }
  const uint64_t deadline = rovend_time_now_monotonic_ms() + 2000;
  while (link.received.load() - base < sent && rovend_time_now_monotonic_ms() < deadline) {
  }
  const uint64_t wall_us = rovend_time_now_monotonic_us() - wall_start;
  const uint64_t cpu_ns = thread_cpu_ns(link.takion.thread.thread) - cpu_start;
  const double got = static_cast<double>(link.received.load() - base);
  const double core_pps = cpu_ns ? got * 1e9 / static_cast<double>(cpu_ns) : 0;
  state.SetItemsProcessed(static_cast<int64_t>(got));
  state.counters["wall_pps"] = wall_us ? got * 1e6 / static_cast<double>(wall_us) : 0;
  state.counters["rx_core_pps"] = core_pps;
  state.counters["lost"] = static_cast<double>(sent) - got;
  state.counters["ring_misses"] = static_cast<double>(g_ring_misses.load() - misses_start);
  state.counters["x_15Mbit"] = core_pps / kPacketsPerSecond15Mbit;
  state.counters["goal_x"] = 20;
  state.counters["of_1Gbit"] = core_pps / kPacketsPerSecond1Gbit;
  state.SetLabel(rovend_crypto_backend_name());
}
BENCHMARK(BM_TakionReceivePath)->UseRealTime()->MinTime(2.0);

// The two cipher steps of every received video packet, alone.
void BM_Gmac1400(benchmark::State &state) {
  rovend_gkcrypt_t gk;
  rovend_gkcrypt_init(&gk, nullptr, 0, 3, kHandshakeKey, kSecret);
  std::vector<uint8_t> p(21 + kPayload, 0x11);
  uint64_t key_pos = 0x100;
  uint8_t mac[4];
  for (auto _ : state) {
    rovend_gkcrypt_gmac(&gk, key_pos, p.data(), p.size(), mac);
    benchmark::DoNotOptimize(mac);
    key_pos += 1424;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(rovend_crypto_backend_name());
  rovend_gkcrypt_fini(&gk);
}
BENCHMARK(BM_Gmac1400);

// Payload decryption from the generator's ring (arg 64 chunks, as the stream connection) or generated directly (0).
void BM_Decrypt1400(benchmark::State &state) {
  rovend_gkcrypt_t gk;
  rovend_gkcrypt_init(&gk, ring_log(), static_cast<size_t>(state.range(0)), 3, kHandshakeKey, kSecret);
  std::vector<uint8_t> p(kPayload, 0x22);
  uint64_t key_pos = 0x110;
  const uint64_t misses_start = g_ring_misses.load();
  for (auto _ : state) {
    rovend_gkcrypt_decrypt(&gk, key_pos, p.data(), p.size());
    benchmark::DoNotOptimize(p.data());
    key_pos += 1424;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPayload));
  state.counters["ring_misses"] = static_cast<double>(g_ring_misses.load() - misses_start);
  state.SetLabel(rovend_crypto_backend_name());
  rovend_gkcrypt_fini(&gk);
}
BENCHMARK(BM_Decrypt1400)->Arg(0)->Arg(64);

//
// FEC
//

struct FecFrame {
  int k, m;
  size_t unit = 1408, stride = 1408;
  std::vector<uint8_t> original, work;
  std::vector<unsigned> erasures;

  FecFrame(int k_, int m_) : k(k_), m(m_) {
    original.assign(static_cast<size_t>(k + m) * stride, 0);
    std::mt19937 rng(5);
    for (size_t i = 0; i < static_cast<size_t>(k) * stride; i++) original[i] = static_cast<uint8_t>(rng());
    rovend_fec_encode(original.data(), unit, stride, static_cast<unsigned>(k), static_cast<unsigned>(m));
    // the worst case: m source units lost, spread over the frame
    for (int i = 0; i < m; i++) erasures.push_back(static_cast<unsigned>(i * k / m));
    work = original;
  }
};

// Recovery of m lost source units of a frame of k source units (1408 bytes each) against the 16.7 ms a frame may take
// at 60 frames per second.
void BM_FecDecode(benchmark::State &state) {
  FecFrame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    for (unsigned e : f.erasures) memset(f.work.data() + e * f.stride, 0, f.unit);
    state.ResumeTiming();
    if (rovend_fec_decode(f.work.data(), f.unit, f.stride, static_cast<unsigned>(f.k), static_cast<unsigned>(f.m),
                          f.erasures.data(), f.erasures.size()) != ROVEND_ERR_SUCCESS) {
      state.SkipWithError("FEC failed");
      break;
    }
  }
  if (f.work != f.original) state.SkipWithError("FEC result differs");
  state.counters["budget_ms"] = 1000.0 / 60;
  state.counters["k"] = f.k;
  state.counters["m"] = f.m;
}
BENCHMARK(BM_FecDecode)->Args({50, 10})->Args({100, 20})->Args({200, 40})->Args({200, 56})->Unit(benchmark::kMillisecond);

// What a matrix cache per (k, m) would save: building the Cauchy coding matrix alone.
void BM_CauchyMatrix(benchmark::State &state) {
  for (auto _ : state) {
    int *matrix = cauchy_original_coding_matrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 8);
    benchmark::DoNotOptimize(matrix);
    free(matrix);
  }
}
BENCHMARK(BM_CauchyMatrix)->Args({50, 10})->Args({100, 20})->Args({200, 40})->Args({200, 56})->Unit(benchmark::kMicrosecond);

// The inversion of the k x k decoding matrix that every decode performs, alone.
void BM_DecodingMatrixInversion(benchmark::State &state) {
  const int k = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  int *matrix = cauchy_original_coding_matrix(k, m, 8);
  std::vector<int> erased(k + m, 0), dm_ids(k);
  for (int i = 0; i < m; i++) erased[i * k / m] = 1;
  std::vector<int> decoding(k * k);
  for (auto _ : state) {
    jerasure_make_decoding_matrix(k, m, 8, matrix, erased.data(), decoding.data(), dm_ids.data());
    benchmark::DoNotOptimize(decoding.data());
  }
  free(matrix);
}
BENCHMARK(BM_DecodingMatrixInversion)->Args({50, 10})->Args({100, 20})->Args({200, 40})->Args({200, 56})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  rovend_lib_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
