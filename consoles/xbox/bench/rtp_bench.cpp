// RTP to access unit on the video track (depacketise, assemble, IDR scan) for a 1080p IDR unit (SPS and PPS in a
// STAP-A, then the slice in FU-A fragments) and a P unit, beside a plain copy of the same payload bytes, in the same
// run. The goal: under 3 times the copy. The IDR unit's 95th percentile is also given as a share of a 60 fps frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "xbox/transport/h264.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Unit {
  std::vector<Bytes> packets;
  std::vector<Bytes> payloads;  // the RTP payloads alone, for the copy
};

Bytes rtp(std::uint16_t seq, std::uint32_t ts, bool marker, const Bytes& payload) {
  Bytes p = {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | 102), static_cast<std::uint8_t>(seq >> 8),
             static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16),
             static_cast<std::uint8_t>(ts >> 8), static_cast<std::uint8_t>(ts), 1, 2, 3, 4};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// One unit of `slice_bytes` of slice data (NAL type 5 or 1) in FU-A fragments of at most 1188 bytes.
Unit make_unit(bool idr, std::size_t slice_bytes) {
  std::mt19937 rng(idr ? 5 : 1);
  std::uniform_int_distribution<int> byte(0, 255);
  Unit u;
  std::uint16_t seq = 100;
  const std::uint32_t ts = 90000;
  const auto add = [&](const Bytes& payload, bool marker) {
    u.payloads.push_back(payload);
    u.packets.push_back(rtp(seq++, ts, marker, payload));
  };
  if (idr) add({0x78, 0, 4, 0x67, 0x64, 0, 0x28, 0, 4, 0x68, 0xee, 0x3c, 0x80}, false);
  Bytes slice(slice_bytes);
  for (auto& b : slice) b = static_cast<std::uint8_t>(byte(rng));
  const std::uint8_t type = idr ? 5 : 1;
  constexpr std::size_t kFragment = 1188;
  for (std::size_t at = 0; at < slice.size(); at += kFragment) {
    const std::size_t n = std::min(kFragment, slice.size() - at);
    const bool first = at == 0, last = at + n == slice.size();
    Bytes p = {static_cast<std::uint8_t>(0x60 | 28),
               static_cast<std::uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
    p.insert(p.end(), slice.begin() + static_cast<long>(at), slice.begin() + static_cast<long>(at + n));
    add(p, last);
  }
  return u;
}

const Unit& idr_unit() {
  static const Unit u = make_unit(true, 250000);
  return u;
}
const Unit& p_unit() {
  static const Unit u = make_unit(false, 30000);
  return u;
}

// One assembler across the run, as on a track: each unit is the same packets with the next numbers (written in
// before the unit is pushed; that costs little beside the rest).
struct Track {
  explicit Track(const Unit& u) : packets(u.packets) {}
  xbox::transport::H264Assembler assembler;
  std::vector<Bytes> packets;
  std::uint16_t seq = 0;
  std::uint32_t ts = 0;
};

bool assemble(Track& t) {
  t.ts += 3000;
  for (Bytes& p : t.packets) {
    p[2] = static_cast<std::uint8_t>(t.seq >> 8);
    p[3] = static_cast<std::uint8_t>(t.seq);
    ++t.seq;
    p[4] = static_cast<std::uint8_t>(t.ts >> 24);
    p[5] = static_cast<std::uint8_t>(t.ts >> 16);
    p[6] = static_cast<std::uint8_t>(t.ts >> 8);
    p[7] = static_cast<std::uint8_t>(t.ts);
  }
  std::vector<xbox::transport::H264Sample> out;
  for (const Bytes& p : t.packets) t.assembler.push(p, out);
  return out.size() == 1 && out[0].dropped == 0 && xbox::transport::has_idr_slice(out[0].bytes);
}

Track& idr_track() {
  static Track t(idr_unit());
  return t;
}
Track& p_track() {
  static Track t(p_unit());
  return t;
}

// The payload bytes into one buffer of the right size.
std::size_t copy(const Unit& u) {
  std::size_t total = 0;
  for (const Bytes& p : u.payloads) total += p.size();
  Bytes out;
  out.reserve(total);
  for (const Bytes& p : u.payloads) out.insert(out.end(), p.begin(), p.end());
  return out.size();
}

void BM_AssembleIdr(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(assemble(idr_track()));
}
void BM_CopyIdr(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(copy(idr_unit()));
}
void BM_AssembleP(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(assemble(p_track()));
}
void BM_CopyP(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(copy(p_unit()));
}
BENCHMARK(BM_AssembleIdr);
BENCHMARK(BM_CopyIdr);
BENCHMARK(BM_AssembleP);
BENCHMARK(BM_CopyP);

// Each call's time, in microseconds, sorted.
template <class F>
std::vector<double> timings(F f, int runs) {
  std::vector<double> t;
  t.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t;
}

// An IDR unit after 30 P units on the same track, as a keyframe comes in a stream (only the IDR unit is timed).
std::vector<double> idr_after_p(int runs) {
  Track t(idr_unit());
  Track p(p_unit());
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 30; ++k) {
      p.seq = t.seq;
      p.ts = t.ts;
      std::swap(p.assembler, t.assembler);
      benchmark::DoNotOptimize(assemble(p));
      std::swap(p.assembler, t.assembler);
      t.seq = p.seq;
      t.ts = p.ts;
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(assemble(t));
    out.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void summary() {
  const int runs = 2000;
  const auto ai = timings([] { return assemble(idr_track()); }, runs);
  const auto ci = timings([] { return copy(idr_unit()); }, runs);
  const auto ap = timings([] { return assemble(p_track()); }, runs);
  const auto cp = timings([] { return copy(p_unit()); }, runs);
  const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  const auto p95 = [](const std::vector<double>& v) { return v[v.size() * 95 / 100]; };
  std::printf("\nRTP to access unit (median of %d, microseconds)\n", runs);
  std::printf("  IDR unit (%zu packets): ours %.1f, plain copy %.1f, ratio %.2f (goal under 3)\n",
              idr_unit().packets.size(), median(ai), median(ci), median(ai) / median(ci));
  std::printf("  P unit (%zu packets):   ours %.1f, plain copy %.1f, ratio %.2f (goal under 3)\n",
              p_unit().packets.size(), median(ap), median(cp), median(ap) / median(cp));
  const auto mixed = idr_after_p(300);
  std::printf("  IDR unit after 30 P units: ours %.1f, ratio %.2f to the copy\n", median(mixed), median(mixed) / median(ci));
  std::printf("  IDR unit p95 %.1f us = %.2f%% of a 60 fps frame (16667 us); after P units %.1f us = %.2f%%\n", p95(ai),
              100.0 * p95(ai) / 16667.0, p95(mixed), 100.0 * p95(mixed) / 16667.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}
