#include "tools/video.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "text/text.h"

extern char** environ;

namespace app {
namespace {

ToolError system_error(const std::string& what, int err) {
  return ToolError(what, std::error_code(err, std::generic_category()).message());
}

// Starts the program with its standard output on a pipe and standard input on /dev/null.
ToolStatus spawn_reading(const std::string& program, const std::vector<std::string>& args, pid_t& pid, int& fd) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return system_error("could not start " + program, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, p[1], 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  if (rc != 0) {
    ::close(p[0]);
    pid = -1;
    return system_error("could not start " + program, rc);
  }
  fd = p[0];
  return {};
}

void wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The bytes as UTF-8 with every malformed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) text::append_utf8(out, text::next_char(bytes, pos));
  return out;
}

}  // namespace

std::string shortest_number(double v) {
  char buf[512];  // the fixed form of the largest double has 309 digits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_video_size(std::string_view output) {
  const std::string_view s = text::trim(output);
  const std::size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto w = parse_u32(text::trim(s.substr(0, comma)));
  const auto h = parse_u32(text::trim(s.substr(comma + 1)));
  if (!w || !h) return std::nullopt;
  return std::make_pair(*w, *h);
}

ToolResult<std::pair<std::uint32_t, std::uint32_t>> probe_video_size(const std::filesystem::path& video) {
  pid_t pid = -1;
  int fd = -1;
  const std::vector<std::string> args = {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", video.string()};
  if (auto started = spawn_reading("ffprobe", args, pid, fd); !started) return std::move(started).error();
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > (1u << 20)) break;  // a size is a few bytes; nothing this long is one
  }
  ::close(fd);
  wait_child(pid);
  const std::string shown = valid_utf8(out);
  if (auto size = parse_video_size(shown)) return *size;
  return ToolError("no video size in " + std::string(text::trim(shown)));
}

std::vector<std::string> ffmpeg_args(const std::string& video, double fps, double from, double to) {
  std::vector<std::string> a = {"-v", "error"};
  if (from > 0) a.insert(a.end(), {"-ss", shortest_number(from)});
  a.insert(a.end(), {"-i", video});
  if (to > from) a.insert(a.end(), {"-t", shortest_number(to - from)});
  a.insert(a.end(), {"-an", "-vf", "fps=" + shortest_number(fps), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  return a;
}

FrameReader::~FrameReader() { terminate(); }

ToolStatus FrameReader::start(const std::vector<std::string>& args) {
  if (auto started = spawn_reading("ffmpeg", args, pid_, fd_); !started) return started;
  if (fd_ < 0) return ToolError("no ffmpeg output");
  return {};
}

bool FrameReader::next(std::vector<std::uint8_t>& frame) {
  std::size_t got = 0;
  while (got < frame.size()) {
    const ssize_t n = ::read(fd_, frame.data() + got, frame.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void FrameReader::wait() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) wait_child(pid_);
  pid_ = -1;
}

void FrameReader::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  wait();
}

}  // namespace app
