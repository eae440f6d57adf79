#include "tools/video.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "base/spawn.h"
#include "memory/store.h"
#include "text/text.h"

extern char** environ;

namespace app {
namespace {

ToolError system_error(const std::string& what, int err) {
  return ToolError(what, std::error_code(err, std::generic_category()).message());
}

// Starts the program with its standard output on a pipe, standard input on /dev/null and, when `err_fd` is an open
// descriptor, its standard error into that file.
ToolStatus spawn_reading(const std::string& program, const std::vector<std::string>& args, pid_t& pid, int& fd,
                         int err_fd = -1) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return system_error("could not start " + program, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, p[1], 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = base::spawn_program(pid, program.c_str(), argv.data(), &actions, true);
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

// Waits for the child; its exit code, or -1 when it did not end normally.
int wait_child(pid_t pid) {
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An anonymous file in the temporary folder for a child's standard error (-1 when none can be made): what ffprobe
// and ffmpeg complain of is read back and told in the tool's own error line, never left half-said before it.
int open_error_file() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  const std::string folder = ec ? std::string("/tmp") : dir.string();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/quorvel-err-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The whole text of an error file (its last 64 KiB), invalid UTF-8 replaced.
std::string read_error_file(int fd);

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

std::string read_error_file(int fd) {
  if (fd < 0) return {};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const off_t keep = 64 * 1024;
  if (end < 0 || ::lseek(fd, end > keep ? end - keep : 0, SEEK_SET) < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return valid_utf8(text);
}

// A frame buffer this large is never allocated (16384 x 16384, the decoders' own limit, at 4 bytes a pixel).
constexpr std::uint64_t kMaxFramePixels = 16384ull * 16384ull;

}  // namespace

std::string main_complaint(std::string_view text) {
  // ffmpeg's lines: "[decoder @ 0x…] what" from a part of the library, plain lines from the program itself, which
  // sum up what went wrong ("Error while decoding stream #0:0: Invalid data found when processing input").
  std::string first_plain, last_any;
  for (std::string_view line : memory::split_lines(text)) {
    line = text::trim(line);
    if (line.empty()) continue;
    const bool from_part = line.front() == '[' && line.find(" @ ") != std::string_view::npos &&
                           line.find("] ") != std::string_view::npos;
    if (from_part) line = text::trim(line.substr(line.find("] ") + 2));
    if (!from_part && first_plain.empty()) first_plain = std::string(line);
    last_any = std::string(line);
  }
  return first_plain.empty() ? last_any : first_plain;
}

ToolStatus check_input_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error("could not read " + path.string(), errno);
  struct stat st {};
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (dir) return system_error("could not read " + path.string(), EISDIR);
  return {};
}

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
  if (auto readable = check_input_file(video); !readable) return std::move(readable).error();
  pid_t pid = -1;
  int fd = -1;
  const std::vector<std::string> args = {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", video.string()};
  const int err_fd = open_error_file();
  if (auto started = spawn_reading("ffprobe", args, pid, fd, err_fd); !started) {
    if (err_fd >= 0) ::close(err_fd);
    return std::move(started).error();
  }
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
  const std::string complaint = main_complaint(read_error_file(err_fd));
  if (err_fd >= 0) ::close(err_fd);
  const std::string shown = valid_utf8(out);
  // A file ffprobe takes for a picture it cannot decode (a text named .png) has the size 0,0: no frame of it can be
  // read, and a frame of no bytes would be "read" again and again without end.
  if (auto size = parse_video_size(shown);
      size && size->first > 0 && size->second > 0 &&
      static_cast<std::uint64_t>(size->first) * size->second <= kMaxFramePixels)
    return *size;
  ToolError error("no video size in " + std::string(text::trim(shown)));
  if (!complaint.empty()) error = ToolError(error.message(), "ffprobe: " + complaint);
  return error;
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
  err_fd_ = open_error_file();
  if (auto started = spawn_reading("ffmpeg", args, pid_, fd_, err_fd_); !started) return started;
  if (fd_ < 0) return ToolError("no ffmpeg output");
  return {};
}

bool FrameReader::next(std::vector<std::uint8_t>& frame) {
  if (frame.empty()) return false;  // an empty frame is no frame (and would never end the loop)
  std::size_t got = 0;
  while (got < frame.size()) {
    const ssize_t n = ::read(fd_, frame.data() + got, frame.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

int FrameReader::wait() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) exit_code_ = wait_child(pid_);
  pid_ = -1;
  if (err_fd_ >= 0) {
    complaints_ = read_error_file(err_fd_);
    ::close(err_fd_);
    err_fd_ = -1;
  }
  return exit_code_;
}

void FrameReader::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  wait();
}

ToolStatus FrameReader::finish(std::uint64_t frames, const std::filesystem::path& video) {
  const int code = wait();
  const std::string complaint = main_complaint(complaints_);
  const std::string cause = complaint.empty() ? "ffmpeg failed" : "ffmpeg: " + complaint;
  if (frames == 0 && (code != 0 || !complaint.empty())) return ToolError("could not decode " + video.string(), cause);
  // A damaged stretch ends the frames early: the rows already written stand, the run is still a failure.
  if (code != 0 || !complaint.empty()) {
    return ToolError("could not decode all of " + video.string() + " (" + std::to_string(frames) + " frames read)",
                     cause);
  }
  return {};
}

}  // namespace app
