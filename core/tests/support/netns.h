// Two network namespaces made by the test and joined by one veth pair, and a way to run code inside one of them.
// Needs root and the ip tool; `make` says why it could not.
//
//   std::string why;
//   auto pair = test_support::NetnsPair::make("qvx", {"10.0.7.7", "10.0.7.20"}, why);
//   if (!pair) GTEST_SKIP() << why;
//   test_support::in_netns(pair->first(), [&] { server = ...; });   // threads started there stay there
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// Runs a shell command with its output dropped; true when it exited with 0.
inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `f` on a thread inside the named namespace (threads it starts run there too) and waits for it. False when the
// namespace could not be entered (then `f` did not run).
inline bool in_netns(const std::string& name, const std::function<void()>& f) {
  bool entered = false;
  std::thread t([&] {
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    if (entered) f();
  });
  t.join();
  return entered;
}

class NetnsPair {
 public:
  struct Addresses {
    std::string first, second;  // each on a /16, the loopback device up beside it
  };

  // Names "{tag}a{pid}" and "{tag}b{pid}" (the pid cut to 6 digits); removed again when the pair goes.
  static std::unique_ptr<NetnsPair> make(const std::string& tag, Addresses a, std::string& why) {
    if (::geteuid() != 0 || !sh("ip -V")) {
      why = "network namespaces need root and the ip tool";
      return nullptr;
    }
    const std::string id = std::to_string(::getpid() % 1000000);
    std::unique_ptr<NetnsPair> p(new NetnsPair(tag + "a" + id, tag + "b" + id));
    if (!sh("ip netns add " + p->first_)) {
      why = "network namespaces cannot be made here";
      return nullptr;
    }
    p->made_first_ = true;
    if (!sh("ip netns add " + p->second_)) {
      why = "network namespaces cannot be made here";
      return nullptr;
    }
    p->made_second_ = true;
    const std::string va = tag + "p" + id, vb = tag + "q" + id;
    for (const std::string& c :
         {"ip link add " + va + " type veth peer name " + vb, "ip link set " + va + " netns " + p->first_,
          "ip link set " + vb + " netns " + p->second_, "ip -n " + p->first_ + " link set lo up",
          "ip -n " + p->first_ + " addr add " + a.first + "/16 dev " + va, "ip -n " + p->first_ + " link set " + va + " up",
          "ip -n " + p->second_ + " link set lo up", "ip -n " + p->second_ + " addr add " + a.second + "/16 dev " + vb,
          "ip -n " + p->second_ + " link set " + vb + " up"}) {
      if (!sh(c)) {
        why = "cannot set up the namespaces: " + c;
        return nullptr;
      }
    }
    return p;
  }
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;
  ~NetnsPair() {
    if (made_first_) sh("ip netns del " + first_);
    if (made_second_) sh("ip netns del " + second_);
  }

  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }

 private:
  NetnsPair(std::string a, std::string b) : first_(std::move(a)), second_(std::move(b)) {}
  std::string first_, second_;
  bool made_first_ = false, made_second_ = false;
};

}  // namespace test_support
