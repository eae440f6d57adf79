// Key pairs made at run time, signed update files, and an event sink that records what it sends.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "json/value.h"
#include "shared/event_sink.h"
#include "support/ed25519.h"
#include "support/files.h"
#include "updater/updater.h"

namespace updater_test {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// An Ed25519 key pair of this run that also signs update files.
class KeyPair : public test_support::KeyPair {
 public:
  KeyPair() : public_b64(public_key()) {}
  // The signature of an update file for `version`.
  std::string sign_update(std::string_view version, std::string_view file,
                          std::string_view asset = "tesmir-pc-linux-x64") const {
    const auto b = bytes_of(file);
    return sign(updater::signed_message(asset, version, b));
  }
  std::string public_b64;
};

struct Sent {
  std::string name;
  json::Value payload;
};

class RecordingSink : public capture::EventSink {
 public:
  void emit(std::string name, json::Value payload) override {
    std::lock_guard lock(m_);
    sent_.push_back({std::move(name), std::move(payload)});
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(m_);
    return sent_;
  }
  // The "tesmir-update" payloads as "version/ready" texts.
  std::vector<std::string> updates() {
    std::vector<std::string> out;
    for (const auto& s : sent()) {
      if (s.name != "tesmir-update") continue;
      out.push_back(*s.payload["version"].as_string() + (*s.payload["ready"].as_bool() ? "/ready" : "/not"));
    }
    return out;
  }

 private:
  std::mutex m_;
  std::vector<Sent> sent_;
};

// A fresh folder of this test's own (ctest runs the tests of one program side by side).
inline std::filesystem::path test_dir(const std::string& stem) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return test_support::fresh_dir(std::filesystem::temp_directory_path() /
                                 (stem + "_" + info->test_suite_name() + "_" + info->name() + "_" +
                                  std::to_string(::getpid())));
}

inline void write(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An installer stored as a download leaves it: the file and its signature beside it.
inline void store(const std::filesystem::path& data, const KeyPair& key, std::string_view version,
                  std::string_view file) {
  const auto path = updater::installer_path(data, version);
  write(path, file);
  write(updater::signature_path(path), key.sign_update(version, file));
}

}  // namespace updater_test
