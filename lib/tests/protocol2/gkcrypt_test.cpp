// Stream key streams and GMAC against fixtures computed with python3-cryptography (gen_gkcrypt_fixtures.py).
#include "p2_util.h"
#include "rovend/crypto.h"
#include "rovend/gkcrypt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct Vectors {
  std::vector<uint8_t> handshake_key, ecdh_secret, gmac_data;
  struct Index {
    std::map<std::string, std::string> values;
    std::vector<std::pair<uint64_t, std::string>> key_stream;
    std::vector<std::pair<uint64_t, std::string>> gmac;
    struct Xor {
      uint64_t pos;
      size_t size;
      std::string expected;
    };
    std::vector<Xor> xors;
    std::string sha_1mib;
  };
  std::map<int, Index> index;
};

const Vectors &vectors() {
  static Vectors v = [] {
    Vectors out;
    std::istringstream in(p2::read_file(p2::fixture_path("gkcrypt_vectors.txt")));
    std::string line;
    Vectors::Index *cur = nullptr;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::string k;
      ls >> k;
      if (k == "handshake_key" || k == "ecdh_secret" || k == "gmac_data") {
        std::string h;
        ls >> h;
        (k == "handshake_key" ? out.handshake_key : k == "ecdh_secret" ? out.ecdh_secret : out.gmac_data) = p2::hex(h);
      } else if (k == "index") {
        int i;
        ls >> i;
        cur = &out.index[i];
      } else if (k == "key_stream") {
        std::string p, h;
        ls >> p >> h;
        cur->key_stream.push_back({std::stoull(p, nullptr, 16), h});
      } else if (k == "key_stream_sha256") {
        std::string p, n, h;
        ls >> p >> n >> h;
        cur->sha_1mib = h;
      } else if (k == "gmac") {
        uint64_t p;
        std::string h;
        ls >> p >> h;
        cur->gmac.push_back({p, h});
      } else if (k == "xor") {
        std::string p, h;
        size_t n;
        ls >> p >> n >> h;
        cur->xors.push_back({std::stoull(p, nullptr, 16), n, h});
      } else {
        std::string h;
        ls >> h;
        cur->values[k] = h;
      }
    }
    return out;
  }();
  return v;
}

class GKCrypt : public ::testing::TestWithParam<int> {
 protected:
  void init(size_t chunks) {
    const Vectors &v = vectors();
    ASSERT_EQ(v.index.size(), 2u) << "fixture file missing";
    ASSERT_EQ(rovend_gkcrypt_init(&gk, &log.log, chunks, static_cast<uint8_t>(GetParam()), v.handshake_key.data(),
                                  v.ecdh_secret.data()),
              ROVEND_ERR_SUCCESS);
    inited = true;
  }
  void TearDown() override {
    if (inited) rovend_gkcrypt_fini(&gk);
  }
  const Vectors::Index &ix() { return vectors().index.at(GetParam()); }
  // waits until the generator has filled the ring from min_key_pos on
  void wait_full(uint64_t min_key_pos = 0) {
    for (int i = 0; i < 2000; i++) {
      rovend_mutex_lock(&gk.key_buf_mutex);
      bool full = gk.key_buf_populated == gk.key_buf_size && gk.key_buf_key_pos_min >= min_key_pos;
      rovend_mutex_unlock(&gk.key_buf_mutex);
      if (full) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "ring never filled";
  }

  p2::LogCapture log;
  rovend_gkcrypt_t gk;
  bool inited = false;
};

TEST_P(GKCrypt, DerivesKeysLikeTheReference) {
  init(0);
  EXPECT_EQ(p2::to_hex(gk.key_base, 16), ix().values.at("key_base"));
  EXPECT_EQ(p2::to_hex(gk.iv, 16), ix().values.at("iv"));
  EXPECT_EQ(p2::to_hex(gk.key_gmac_base, 16), ix().values.at("gmac_base"));
  EXPECT_EQ(gk.key_gmac_index_current, 0u);
  uint8_t key[16];
  rovend_gkcrypt_gen_tmp_gmac_key(&gk, 1, key);
  EXPECT_EQ(p2::to_hex(key, 16), ix().values.at("gmac_key_1"));
  rovend_gkcrypt_gen_tmp_gmac_key(&gk, 0, key);
  EXPECT_EQ(p2::to_hex(key, 16), ix().values.at("gmac_base"));
  rovend_gkcrypt_gen_new_gmac_key(&gk, 2);
  EXPECT_EQ(p2::to_hex(gk.key_gmac_current, 16), ix().values.at("gmac_key_2"));
  EXPECT_EQ(gk.key_gmac_index_current, 2u);
}

TEST_P(GKCrypt, KeyStreamAtPositions) {
  init(0);
  for (const auto &[pos, expected] : ix().key_stream) {
    uint8_t buf[32];
    ASSERT_EQ(rovend_gkcrypt_gen_key_stream(&gk, pos, buf, sizeof(buf)), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(p2::to_hex(buf, sizeof(buf)), expected) << std::hex << pos;
  }
}

TEST_P(GKCrypt, DecryptAtUnalignedPositions) {
  init(0);
  for (const auto &x : ix().xors) {
    std::vector<uint8_t> buf(x.size, 0);
    ASSERT_EQ(rovend_gkcrypt_decrypt(&gk, x.pos, buf.data(), buf.size()), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(p2::to_hex(buf), x.expected) << std::hex << x.pos;
    // the same call encrypts: applying it twice gives back the input
    ASSERT_EQ(rovend_gkcrypt_encrypt(&gk, x.pos, buf.data(), buf.size()), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(buf, std::vector<uint8_t>(x.size, 0));
  }
}

// Positions 0, 1 and 45000 use GMAC key 0, 45001 key 1, 90001 key 2; going back to 45001 afterwards uses a
// temporary key 1 and keeps key 2 current.
TEST_P(GKCrypt, GmacAtKeyPositions) {
  init(0);
  std::map<uint64_t, std::string> expected(ix().gmac.begin(), ix().gmac.end());
  ASSERT_EQ(expected.size(), 5u);
  const auto &data = vectors().gmac_data;
  struct Step {
    uint64_t pos;
    uint64_t current_after;
  } steps[] = {{0, 0}, {1, 0}, {45000, 0}, {45001, 1}, {90001, 2}, {45001, 2}, {0, 2}, {1, 2}};
  for (const auto &s : steps) {
    uint8_t tag[4];
    ASSERT_EQ(rovend_gkcrypt_gmac(&gk, s.pos, data.data(), data.size(), tag), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(p2::to_hex(tag, 4), expected.at(s.pos)) << s.pos;
    EXPECT_EQ(gk.key_gmac_index_current, s.current_after) << s.pos;
  }
  EXPECT_EQ(p2::to_hex(gk.key_gmac_current, 16), ix().values.at("gmac_key_2"));
}

// 1 MiB read through a ring of 64 chunks in packet-sized steps: every byte matches the reference.
TEST_P(GKCrypt, RingServesAMebibyteLikeTheReference) {
  init(ROVEND_GKCRYPT_KEY_BUF_BLOCKS_DEFAULT);
  std::vector<uint8_t> all(0x100000);
  const size_t step = 1456;  // a multiple of 16, not of 4096
  for (size_t pos = 0; pos < all.size(); pos += step) {
    size_t n = std::min(step, all.size() - pos);
    ASSERT_EQ(rovend_gkcrypt_get_key_stream(&gk, pos, all.data() + pos, n), ROVEND_ERR_SUCCESS);
  }
  uint8_t digest[32];
  ASSERT_EQ(rovend_crypto_sha256(all.data(), all.size(), digest), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p2::to_hex(digest, 32), ix().sha_1mib);
}

// A request whose end reaches the end of the populated ring is generated directly (and logged); one far ahead makes
// the generator restart its ring there, after which requests are served from the ring again.
TEST_P(GKCrypt, RingEdgesAndSkipAhead) {
  init(4);
  wait_full();
  uint8_t a[64], b[64];
  // inside the ring, and not past its middle (which would wake the generator and move the ring on)
  ASSERT_EQ(rovend_gkcrypt_get_key_stream(&gk, 0x1f00, a, 64), ROVEND_ERR_SUCCESS);
  EXPECT_FALSE(log.has("but it's not in the buffer"));
  ASSERT_EQ(rovend_gkcrypt_gen_key_stream(&gk, 0x1f00, b, 64), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p2::to_hex(a, 64), p2::to_hex(b, 64));
  log.clear();
  ASSERT_EQ(rovend_gkcrypt_get_key_stream(&gk, 0x4000 - 64, a, 64), ROVEND_ERR_SUCCESS);
  EXPECT_TRUE(log.has("Requested key stream for key pos 0x3fc0 on GKCrypt " + std::to_string(GetParam()) +
                      ", but it's not in the buffer"));
  ASSERT_EQ(rovend_gkcrypt_gen_key_stream(&gk, 0x4000 - 64, b, 64), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p2::to_hex(a, 64), p2::to_hex(b, 64));

  const uint64_t far = 0x123450;
  ASSERT_EQ(rovend_gkcrypt_get_key_stream(&gk, far, a, 64), ROVEND_ERR_SUCCESS);
  wait_full(0x123000);
  EXPECT_TRUE(log.has("Already requested a higher key pos than in the buffer, skipping ahead from min"));
  EXPECT_TRUE(log.has("to 0x123000"));
  rovend_mutex_lock(&gk.key_buf_mutex);
  uint64_t min = gk.key_buf_key_pos_min;
  rovend_mutex_unlock(&gk.key_buf_mutex);
  EXPECT_GE(min, 0x123000u);
  EXPECT_EQ(min % 0x1000, 0u);
  log.clear();
  ASSERT_EQ(rovend_gkcrypt_get_key_stream(&gk, min + 0x10, a, 64), ROVEND_ERR_SUCCESS);
  EXPECT_FALSE(log.has("not in the buffer"));
  ASSERT_EQ(rovend_gkcrypt_gen_key_stream(&gk, min + 0x10, b, 64), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p2::to_hex(a, 64), p2::to_hex(b, 64));
}

INSTANTIATE_TEST_SUITE_P(Index, GKCrypt, ::testing::Values(2, 3));

TEST(GKCryptCounter, LittleEndianAddWithCarry) {
  struct Case {
    const char *block;
    uint64_t v;
    const char *expected;
  } cases[] = {
      {"00000000000000000000000000000000", 1, "01000000000000000000000000000000"},
      {"ff000000000000000000000000000000", 1, "00010000000000000000000000000000"},
      {"ffff0000000000000000000000000011", 2, "01000100000000000000000000000011"},
      {"ffffffffffffffffffffffffffffffff", 1, "00000000000000000000000000000000"},
      {"ffffffffffffffff0000000000000000", 1, "00000000000000000100000000000000"},
      {"0102030405060708090a0b0c0d0e0f10", 0x1122, "2313030405060708090a0b0c0d0e0f10"},
      {"aa000000000000000000000000000000", 0, "aa000000000000000000000000000000"},
  };
  for (const auto &c : cases) {
    auto block = p2::hex(c.block);
    uint8_t out[16];
    rovend_gkcrypt_counter_add(out, block.data(), c.v);
    std::string expected = c.expected;
    EXPECT_EQ(p2::to_hex(out, 16), expected) << c.block << " + " << c.v;
    rovend_gkcrypt_counter_add(block.data(), block.data(), c.v);  // in place
    EXPECT_EQ(p2::to_hex(block), expected);
  }
}

TEST(KeyState, WidensAcrossWraps) {
  struct Case {
    uint64_t committed;
    uint32_t low;
    uint64_t expected;
  } cases[] = {
      {0x1fffffff0ull, 0x00000010u, 0x200000010ull},  // wrapped forward
      {0x200000010ull, 0xfffffff0u, 0x1fffffff0ull},  // an older packet from before the wrap
      {0x000000010ull, 0x90000000u, 0x090000000ull},  // high half 0 stays 0
      {0x100000010ull, 0x00000010u, 0x100000010ull},  // same low half
      {0x100000010ull, 0x70000000u, 0x170000000ull},  // less than 2^31 ahead
  };
  for (const auto &c : cases) {
    rovend_key_state_t state;
    rovend_key_state_init(&state);
    EXPECT_EQ(state.prev, 0u);
    rovend_key_state_commit(&state, c.committed);
    EXPECT_EQ(rovend_key_state_request_pos(&state, c.low, false), c.expected);
    EXPECT_EQ(state.prev, c.committed);
    EXPECT_EQ(rovend_key_state_request_pos(&state, c.low, true), c.expected);
    EXPECT_EQ(state.prev, c.expected);
  }
}

}  // namespace
