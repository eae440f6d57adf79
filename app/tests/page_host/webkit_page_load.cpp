// One page load in a WebKitGTK view made as the webview shell makes the main window's (its settings, its
// hardware-acceleration rule on a software GL, its autoplay policy, a web data folder of its own), measured for the
// page benchmarks; ui/bench/pages_before_after.bench.mjs runs it once per load.
//
// Prints one JSON line on standard output, every time in milliseconds from the load's start (the call that loads
// the address):
//   navigation_start_ms        the page's time origin (its navigation start in the web process)
//   first_paint_ms             the "first-paint" entry of the page's paint timing; null: this WebKit has none
//   first_contentful_paint_ms  the "first-contentful-paint" entry; null when the page drew no text or picture
//   first_frame_ms             the first frame the view drew after the load was committed (the UI process's side)
//   ready_ms                   the first time the ready expression was true (polled every 10 ms from the commit)
//   script_bytes               the bytes of the scripts the page ran by then: its inline scripts and the script
//                              files of its resource timing (their decoded bodies), the page host's bridge left out
//   web_process_rss            the resident memory of the view's web process(es), in bytes, with the figures above
//                              (WebKitGTK gives no way to collect the page's garbage first, as the Chromium side does)
//   web_processes              how many web processes serve the view
// The paint timing of this WebKitGTK (2.50) has "first-contentful-paint" and no "first-paint" entry; the first frame
// after the commit stands beside it. Exits 1 (a line on standard error) when the page does not load (an error, an
// answer of 400 or more), is not ready within the time limit, or its web process ends.
//
// Usage: qv_webkit_page_load [--ready EXPR] [--init-script JS] [--size WxH] [--transparent] [--timeout-ms N] URL
//   --ready        a JavaScript expression that is true once the page is ready (default: the load event came)
//   --init-script  a script run at the start of the page, before the page's own (as the shell's start scripts)
//   --size         the window's inner size (default 1000x640, the main window's)
//   --transparent  a transparent window as the overlays' (its hardware acceleration kept on a software GL)
// The X display is DISPLAY's; without one a private Xvfb is started for the run.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "webkit_shell/software_gl.h"
#include "xserver.h"

// In the sanitizer build: the caches that GTK, WebKit and their font, bus and GL libraries keep for the life of the
// process, and the thread blocks of Mesa's drivers (as the test programs' entry, cmake/test_main.cpp, sets them).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libgobject-2.0.so\nleak:libglib-2.0.so\nleak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\nleak:libLLVM-15.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: qv_webkit_page_load [--ready EXPR] [--init-script JS] [--size WxH] [--transparent] [--timeout-ms N] URL\n";

struct Options {
  std::string url;
  std::string ready = "document.readyState === 'complete'";
  std::string init_script;
  int width = 1000;
  int height = 640;
  bool transparent = false;
  int timeout_ms = 60000;
};

// The options, or none after a line on standard error (exit code in `code`: 0 for --help).
std::optional<Options> parse_options(int argc, char** argv, int& code) {
  Options o;
  code = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      code = 0;
      return std::nullopt;
    }
    if (a == "--transparent") {
      o.transparent = true;
      continue;
    }
    if (a == "--ready" || a == "--init-script" || a == "--size" || a == "--timeout-ms") {
      const char* v = value();
      if (!v) {
        std::fprintf(stderr, "qv_webkit_page_load: %s needs a value\n", a.c_str());
        return std::nullopt;
      }
      if (a == "--ready") o.ready = v;
      if (a == "--init-script") o.init_script = v;
      if (a == "--size" && std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) {
        std::fprintf(stderr, "qv_webkit_page_load: bad size %s (WxH)\n", v);
        return std::nullopt;
      }
      if (a == "--timeout-ms" && (o.timeout_ms = std::atoi(v)) <= 0) {
        std::fprintf(stderr, "qv_webkit_page_load: bad time limit %s\n", v);
        return std::nullopt;
      }
      continue;
    }
    if (a.starts_with("--") || !o.url.empty()) {
      std::fprintf(stderr, "qv_webkit_page_load: unknown argument %s\n", a.c_str());
      return std::nullopt;
    }
    o.url = a;
  }
  if (o.url.empty()) {
    std::fputs(kUsage, stderr);
    return std::nullopt;
  }
  return o;
}

// The ids of the WebKitWebProcess processes below this one (under a sandbox they are its grandchildren).
std::vector<pid_t> web_processes() {
  struct Proc {
    pid_t pid, ppid;
    std::string name;
  };
  std::vector<Proc> procs;
  DIR* d = opendir("/proc");
  if (!d) return {};
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    const std::string dir = "/proc/" + std::string(e->d_name);
    Proc p{static_cast<pid_t>(pid), 0, {}};
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("PPid:")) p.ppid = static_cast<pid_t>(std::atol(line.c_str() + 5));
    // The program's name from its first argument: the status file's name stops at 15 characters.
    std::ifstream cmdline(dir + "/cmdline");
    std::getline(cmdline, p.name, '\0');
    p.name = std::filesystem::path(p.name).filename().string();
    procs.push_back(std::move(p));
  }
  closedir(d);
  std::vector<pid_t> tree{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const Proc& p : procs)
      if (std::find(tree.begin(), tree.end(), p.pid) == tree.end() &&
          std::find(tree.begin(), tree.end(), p.ppid) != tree.end()) {
        tree.push_back(p.pid);
        grew = true;
      }
  }
  std::vector<pid_t> out;
  for (const Proc& p : procs)
    if (p.name == "WebKitWebProcess" && std::find(tree.begin(), tree.end(), p.pid) != tree.end()) out.push_back(p.pid);
  return out;
}

std::uint64_t rss_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

// The page's figures once ready, as JSON text: its paint entries and time origin, and its script bytes. Paint entries
// that have not come yet are waited for (3 s at most), as the Chromium side does.
constexpr const char* kFiguresJs = R"JS(
  const at = (name) => performance.getEntriesByName(name, 'paint')[0]?.startTime ?? null;
  const bytes = (s) => new TextEncoder().encode(s).length;
  let scripts = 0;
  for (const s of document.scripts) if (!s.src) scripts += bytes(s.text);
  for (const r of performance.getEntriesByType('resource')) {
    const path = new URL(r.name).pathname;
    if (/\.m?js$/.test(path) && !path.endsWith('/__qv_bridge.js')) scripts += r.decodedBodySize;
  }
  const figures = () => JSON.stringify({origin: performance.timeOrigin, fp: at('first-paint'),
                                        fcp: at('first-contentful-paint'), scripts});
  if (at('first-contentful-paint') !== null || typeof PerformanceObserver !== 'function' ||
      !(PerformanceObserver.supportedEntryTypes || []).includes('paint'))
    return figures();
  return new Promise((resolve) => {
    new PerformanceObserver(() => at('first-contentful-paint') !== null && resolve(figures()))
        .observe({type: 'paint', buffered: true});
    setTimeout(() => resolve(figures()), 3000);
  });
)JS";

struct Run {
  Options o;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  Clock::time_point start;
  double start_epoch_ms = 0;  // the wall clock at the start, for the page's time origin
  std::optional<double> committed_ms, first_frame_ms, ready_ms;
  std::string figures;  // kFiguresJs's answer
  std::string failure;

  double since_start() const { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    g_main_loop_quit(loop);
  }
};

void poll_ready(Run* r);

gboolean poll_later(gpointer data) {
  poll_ready(static_cast<Run*>(data));
  return G_SOURCE_REMOVE;
}

void on_figures(GObject* view, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Run*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (!v) {
    r->fail(std::string("the page's figures: ") + (err ? err->message : "no answer"));
    if (err) g_error_free(err);
    return;
  }
  gchar* text = jsc_value_to_string(v);
  r->figures = text ? text : "";
  g_free(text);
  g_object_unref(v);
  g_main_loop_quit(r->loop);
}

void take_figures(Run* r) {
  webkit_web_view_call_async_javascript_function(r->view, kFiguresJs, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_figures, r);
}

void on_ready_answer(GObject* view, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Run*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (err) g_error_free(err);  // a page still without what the expression reads
  const bool ready = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  if (ready) {
    r->ready_ms = r->since_start();
    // As on the Chromium side: the figures a little after the page is ready, once its late scripts ran.
    g_timeout_add(300, [](gpointer p) -> gboolean {
      take_figures(static_cast<Run*>(p));
      return G_SOURCE_REMOVE;
    }, r);
    return;
  }
  if (r->since_start() > r->o.timeout_ms) return r->fail("the page was not ready within the time limit");
  g_timeout_add(10, &poll_later, r);
}

void poll_ready(Run* r) {
  const std::string js = "!!(" + r->o.ready + ")";
  webkit_web_view_evaluate_javascript(r->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      &on_ready_answer, r);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* r = static_cast<Run*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || r->committed_ms) return;
  r->committed_ms = r->since_start();
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
  if (const guint status = response ? webkit_uri_response_get_status_code(response) : 0; status >= 400)
    return r->fail("the page's answer was " + std::to_string(status));
  poll_ready(r);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<Run*>(data)->fail(std::string("the page did not load: ") + (error ? error->message : "no reason"));
  return TRUE;  // no error page
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* r = static_cast<Run*>(data);
  if (r->committed_ms && !r->first_frame_ms) r->first_frame_ms = r->since_start();
  return FALSE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Run*>(data)->fail("the web process ended");
}

// The view with the settings the shell gives an app window of these options.
WebKitWebView* make_view(Run& r, bool software_gl) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!r.o.init_script.empty()) {
    WebKitUserScript* s = webkit_user_script_new(r.o.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  }
  WebKitSettings* settings = webkit_settings_new();
  if (software_gl && !r.o.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", r.context, "user-content-manager",
                                            ucm, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(ucm);
  return view;
}

GtkWidget* make_window(Run& r) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "qv page load");
  gtk_window_set_default_size(GTK_WINDOW(win), r.o.width, r.o.height);
  if (r.o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(r.view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(r.view));
  return win;
}

json::Value ms_or_null(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// The page's time `t` (milliseconds after its time origin) from the load's start; null stays null.
json::Value from_start(const Run& r, double origin, const json::Value* t) {
  if (!t || !t->is_number()) return nullptr;
  return origin - r.start_epoch_ms + *t->as_f64();
}

int report(Run& r) {
  auto figures = json::parse(r.figures);
  if (!figures || !figures->is_object()) {
    std::fprintf(stderr, "qv_webkit_page_load: the page's figures are not JSON: %s\n", r.figures.c_str());
    return 1;
  }
  const double origin = figures->find("origin") ? figures->find("origin")->as_f64().value_or(0) : 0;
  const std::vector<pid_t> pids = web_processes();
  std::uint64_t rss = 0;
  for (pid_t p : pids) rss += rss_of(p);
  const json::Value zero(0.0);
  json::Object out{
      {"url", r.o.url},
      {"navigation_start_ms", from_start(r, origin, &zero)},
      {"first_paint_ms", from_start(r, origin, figures->find("fp"))},
      {"first_contentful_paint_ms", from_start(r, origin, figures->find("fcp"))},
      {"first_frame_ms", ms_or_null(r.first_frame_ms)},
      {"ready_ms", ms_or_null(r.ready_ms)},
      {"script_bytes", figures->find("scripts") ? *figures->find("scripts") : json::Value(nullptr)},
      {"web_process_rss", json::Value(rss)},
      {"web_processes", json::Value(static_cast<std::uint64_t>(pids.size()))},
  };
  std::printf("%s\n", json::to_string(json::Value(std::move(out))).c_str());
  return 0;
}

// Loads the page once in a view whose web data lives in `data`; the exit code.
int load_page(const Options& o, bool software_gl, const std::filesystem::path& data) {
  Run r;
  r.o = o;
  const std::string base = data.string(), cache = (data / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  r.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  r.view = make_view(r, software_gl);
  GtkWidget* win = make_window(r);
  g_signal_connect(r.view, "load-changed", G_CALLBACK(&on_load_changed), &r);
  g_signal_connect_after(r.view, "draw", G_CALLBACK(&on_draw), &r);
  g_signal_connect(r.view, "load-failed", G_CALLBACK(&on_load_failed), &r);
  g_signal_connect(r.view, "web-process-terminated", G_CALLBACK(&on_terminated), &r);
  gtk_widget_show_all(win);
  r.loop = g_main_loop_new(nullptr, FALSE);
  r.start = Clock::now();
  r.start_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  webkit_web_view_load_uri(r.view, r.o.url.c_str());
  // Bounds a page that never commits; the ready poll bounds the rest.
  GSource* limit = g_timeout_source_new(static_cast<guint>(r.o.timeout_ms) + 5000);
  g_source_set_callback(limit, [](gpointer p) -> gboolean {
    static_cast<Run*>(p)->fail("the page did not load within the time limit");
    return G_SOURCE_REMOVE;
  }, &r, nullptr);
  g_source_attach(limit, nullptr);
  g_main_loop_run(r.loop);
  g_source_destroy(limit);
  g_source_unref(limit);
  int rc = 1;
  if (!r.failure.empty())
    std::fprintf(stderr, "qv_webkit_page_load: %s: %s\n", r.o.url.c_str(), r.failure.c_str());
  else
    rc = report(r);
  gtk_widget_destroy(win);
  g_main_loop_unref(r.loop);
  g_object_unref(r.context);
  return rc;
}

// A private X server when DISPLAY names none (DISPLAY then names it); null when DISPLAY is set. False after a line on
// standard error when it could not start.
bool ensure_display(std::unique_ptr<x11_test::XServer>& server) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return true;
  auto started = x11_test::XServer::start({.composite = true, .window_manager = false});
  if (!started) {
    std::fprintf(stderr, "qv_webkit_page_load: no X server: %s\n", started.error().text().c_str());
    return false;
  }
  server = std::move(started).value();
  setenv("DISPLAY", server->display().c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  auto options = parse_options(argc, argv, code);
  if (!options) return code;
  std::unique_ptr<x11_test::XServer> xserver;
  if (!ensure_display(xserver)) return 1;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("qv_webkit_page_load: no display\n", stderr);
    return 1;
  }
  // Before any view exists, as the shell asks it.
  const std::optional<std::string> renderer = shell::gl_renderer();
  const bool software_gl = renderer && shell::is_software_renderer(*renderer);
  char dir_template[] = "/tmp/qv-webkit-load-XXXXXX";
  if (!mkdtemp(dir_template)) {
    std::perror("qv_webkit_page_load: mkdtemp");
    return 1;
  }
  const int rc = load_page(*options, software_gl, dir_template);
  std::error_code ec;
  std::filesystem::remove_all(dir_template, ec);
  return rc;
}
