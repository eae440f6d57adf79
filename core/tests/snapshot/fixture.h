// What the snapshot tests share: pictures, a scripted recogniser pair, a translation context whose maker's service
// is a loopback TLS server, and a memory in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_recognizer.h"
#include "json/reader.h"
#include "ocr/engines.h"
#include "shared/captured_frame.h"
#include "snapshot/snapshot.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "translate/context.h"

namespace snapshot_test {

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

// The level goes into all four bytes of a pixel, alpha included, so the default picture has alpha
// 40 and not 255.
inline capture::CapturedFrame grey_frame(std::uint32_t w, std::uint32_t h, std::uint8_t level = 40) {
  capture::CapturedFrame f;
  f.w = w;
  f.h = h;
  f.seq = 3;
  f.pixels.assign(static_cast<std::size_t>(w) * h * 4, level);
  return f;
}

// Width and height from a JPEG's start-of-frame segment; (0, 0) when there is none.
inline std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& j) {
  // The first two bytes are the start-of-image marker, which has no length field.
  std::size_t i = 2;
  // The bound keeps the furthest read, j[i + 8], inside the buffer, so a truncated file ends in
  // (0, 0).
  while (i + 9 < j.size()) {
    if (j[i] != 0xFF) return {0, 0};
    const std::uint8_t marker = j[i + 1];
    const std::size_t len = (j[i + 2] << 8) | j[i + 3];
    // C0 to C2 are the baseline, extended and progressive frame headers. Height is stored before
    // width, so the two are swapped for the result.
    if (marker >= 0xC0 && marker <= 0xC2) return {(j[i + 7] << 8) | j[i + 8], (j[i + 5] << 8) | j[i + 6]};
    // The length counts its own two bytes but not the marker: a segment of length 16 at offset 2
    // is followed by the next one at 20.
    i += 2 + len;
  }
  return {0, 0};
}

// A recognised word at (x, y) of size w x h once mapped back onto the picture.
inline ocr::RecognizedWord seen(std::string text, double x, double y, double w = 99, double h = 29) {
  // Mapping back adds 1 to width and height, so the default 99 x 29 gives a box of 100 x 30.
  return {std::move(text), x, y, w, h, 0};
}

// One line of recognised words, 20 px a character plus a 20 px gap.
inline std::vector<ocr::RecognizedWord> seen_line(const std::string& line, double x, double y) {
  std::vector<ocr::RecognizedWord> out;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string w = line.substr(start, end - start);
    // "Press start" at x = 0 gives "Press" at 0 with width 99 and "start" at 120. Consecutive or
    // trailing spaces, and an empty line, yield an empty word of width -1, so lines should have
    // single spaces only.
    out.push_back(seen(w, x, y, static_cast<double>(w.size()) * 20 - 1));
    x += static_cast<double>(w.size()) * 20 + 20;
    start = end + 1;
  }
  return out;
}

class SnapshotFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's
    // folders.
    root_ = test_support::fresh_dir(fs::temp_directory_path() /
                                    ("qv-snapshot-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ca_ = std::make_unique<test_support::TestCa>(root_);
    ASSERT_TRUE(ca_->ok);
    service_ = std::make_unique<ScriptedServer>(*ca_, "127.0.0.2");
    maker_ = std::make_unique<ScriptedServer>(*ca_, "127.0.0.3");
    // The reply is read when a request arrives, so a test can change snap_reply_ after SetUp and
    // before it asks.
    service_->handle([this](const Recorded& r) { return r.path == "/snap" ? snap_reply_ : Reply{.status = 404}; });
    maker_->reply(Reply{.status = 404});
    translate::ContextOptions o;
    o.origins.service = service_->origin();
    o.origins.maker = maker_->origin();
    o.origins.ca_file = ca_->ca_pem.string();
    o.probe_timeout = std::chrono::seconds(2);
    // Counts the threads the context asks for, and still runs each one for real.
    o.spawn = [this](std::function<void()> f) {
      ++rechecks_;
      return std::thread(std::move(f));
    };
    ctx_ = std::make_unique<translate::Context>(o);

    auto fake = std::make_unique<ocr_test::FakeRecognizer>();
    // The plain pointer is taken before ownership moves into engines_, so that tests can go on
    // scripting the recogniser. It is valid only as long as that pair lives.
    fake_ = fake.get();
    auto pair = std::make_shared<ocr::OcrEngines>();
    pair->recognizer = std::move(fake);
    engines_ = pair;
    settings_.target_lang = "ar";
    settings_.libre_key = "  token-1 ";
  }
  // The context goes first because its spawn function uses this fixture and its origins point at
  // the two servers. The folder goes last, as it holds the certificate files.
  void TearDown() override {
    ctx_.reset();
    service_.reset();
    maker_.reset();
    fs::remove_all(root_);
  }

  snapshot::Recognisers recognisers() {
    // engines_ is read at each call, so a test that replaces it affects recognisers handed out
    // earlier.
    return [this]() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
      return std::shared_ptr<const ocr::OcrEngines>(engines_);
    };
  }

  // The result points at settings_ and ctx_ instead of owning them: later changes to the settings
  // show through, and it must not be used after TearDown.
  snapshot::SnapshotContext context(snapshot::Lookup lookup = nullptr) {
    snapshot::SnapshotContext c;
    c.settings = &settings_;
    c.lookup = std::move(lookup);
    c.recognisers = recognisers();
    c.services = ctx_.get();
    return c;
  }

  // The requests to the maker's service (not the probes of its re-check).
  std::vector<Recorded> snaps() const {
    std::vector<Recorded> out;
    for (auto& r : service_->requests())
      if (r.path == "/snap") out.push_back(r);
    return out;
  }

  fs::path root_;
  std::unique_ptr<test_support::TestCa> ca_;
  std::unique_ptr<ScriptedServer> service_, maker_;
  Reply snap_reply_{.body = R"({"lines":{}})"};
  std::atomic<int> rechecks_{0};
  std::unique_ptr<translate::Context> ctx_;
  ocr_test::FakeRecognizer* fake_ = nullptr;
  std::shared_ptr<ocr::OcrEngines> engines_;
  config::Config settings_;
};

}  // namespace snapshot_test
