// Entry of every test program: UTC time, a fresh application-data folder per test, and the sanitizer settings that
// all tests share (these hold whether a test is started by CTest or by hand).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
// Allocations that third-party libraries keep for the life of the process (GTK, WebKit and their font and bus
// libraries keep caches whose stacks the fast unwinder cannot follow past the library).
const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libglib-2.0.so\n"
         // Mesa's CPU drivers (Vulkan and OpenGL), kept loaded by the client window's tests
         "leak:libvulkan_lvp.so\n"
         "leak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libLLVM-15.so\n"
         // SDL2's PulseAudio hot-plug thread drops the operations of its subscription callbacks
         "leak:libpulse.so.0\n"
         // libplacebo 4.208's frame queue: one 736-byte block per picture it mapped or tried to map that its
         // destroy leaves behind (built without frame pointers, so the stack ends inside the library)
         "leak:libplacebo.so.208\n";
}
// No bookkeeping of dynamic TLS blocks: this libasan guesses a block's bounds from a header that glibc 2.19 put before
// it, and a block that merely starts 16 bytes into a page (Mesa's drivers, loaded after threads exist, get such blocks)
// makes the leak check scan a made-up range and die at exit. The blocks stay reachable through each thread's own table.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// The ThreadSanitizer settings are weak: a program that needs other ones defines its own. Accesses made inside
// libraries built without ThreadSanitizer (Qt, GLib, Mesa, libplacebo, FFmpeg, OpenSSL) are not checked: their own
// locks (futex-based in Qt, GLib and Mesa) are invisible to it, so memory they hand between their threads would look
// unsynchronised. What they call of ours is still checked, so a race in a posted call, a queued slot or a library
// callback is reported; a report may have any library's frames on its stacks.
__attribute__((weak)) const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1";
}
// Suppressions name functions of ours (never a library, which would match every report with the library's event loop
// on a stack), each where a library's own hand-over between threads is unseen.
__attribute__((weak)) const char* __tsan_default_suppressions() {
  return // libavcodec's decoding threads hand their pictures over through libavutil's reference counts, atomics it
         // cannot see in these libraries: the allocations and frees those libraries make for themselves
         "called_from_lib:libavutil.so.57\n"
         "called_from_lib:libavcodec.so.59\n";
}
}

namespace {
// Every test starts with an empty application-data folder of its own, whether the program runs one test or all of
// them; the folders are removed when the program ends (a test's threads may still write into its folder as it ends).
std::vector<std::string> g_appdata;

void remove_appdata() {
  std::error_code ec;
  for (const auto& dir : g_appdata) std::filesystem::remove_all(dir, ec);
}

void fresh_appdata() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return;
  g_appdata.push_back(tmpl);
  setenv("APPDATA", tmpl.c_str(), 1);
}

// The case that runs now, for the limit's message: a fixed buffer that the signal handler can read (a case that
// starts just as the limit is reached may leave it half written; it only names the case).
char g_current[512] = "the program's start";

void set_current(const std::string& text) {
  const std::size_t n = std::min(text.size(), sizeof(g_current) - 1);
  std::memcpy(g_current, text.data(), n);
  g_current[n] = '\0';
}

class FreshAppData : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    set_current(std::string(info.test_suite_name()) + "." + info.name());
    fresh_appdata();
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    set_current(std::string("the time after ") + info.test_suite_name() + "." + info.name());
  }
};

char g_limit_head[768];  // "\n*** <program>: time limit of N s reached, in "

void write_all(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

void on_limit(int) {
  write_all(g_limit_head, std::strlen(g_limit_head));
  write_all(g_current, ::strnlen(g_current, sizeof(g_current)));
  static const char tail[] = "; the program is stopped\n";
  write_all(tail, sizeof(tail) - 1);
  _exit(124);
}

// QV_TEST_LIMIT=seconds (set by CTest for a whole test program): a program still running then says which case it
// hangs in and ends with exit code 124, before CTest's own time-out would kill it without a word. An alarm rather
// than a watchdog thread: the program stays single-threaded until its cases start threads, so the cases that fork
// (network namespaces) still may under ThreadSanitizer; a forked child does not inherit the alarm.
void start_limit(const char* program) {
  const char* limit = std::getenv("QV_TEST_LIMIT");
  if (limit == nullptr || std::atoi(limit) <= 0) return;
  const int seconds = std::atoi(limit);
  std::snprintf(g_limit_head, sizeof(g_limit_head), "\n*** %s: time limit of %d s reached, in ", program, seconds);
  struct sigaction sa {};
  sa.sa_handler = on_limit;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(seconds));
}

// The program's own temporary folder (TMPDIR, which std::filesystem::temp_directory_path() reads), removed with
// everything in it when the program ends: folders that cases make there are not left behind in the system's.
std::string g_tmpdir;

void remove_tmpdir() {
  std::error_code ec;
  std::filesystem::permissions(g_tmpdir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(g_tmpdir, ec);
}

void own_tmpdir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-tmp-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return;
  g_tmpdir = tmpl;
  setenv("TMPDIR", tmpl.c_str(), 1);
  std::atexit(remove_tmpdir);
}
}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  own_tmpdir();
  fresh_appdata();
  std::atexit(remove_appdata);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshAppData);
  start_limit(argc > 0 ? argv[0] : "test program");
  return RUN_ALL_TESTS();
}
