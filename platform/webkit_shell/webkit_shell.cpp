/*
 * Runs the program's windows as GTK windows that each hold one WebKitGTK view, and carries calls,
 * events and page files between the program and the pages. The windows are kept by label in one
 * map that is touched on the main thread; work from other threads gets there through a queued job,
 * which the caller waits for when it needs a result. Creating a window prepares scripts, settings
 * and web context first, then connects the signals and registers it, and loads the page last. What
 * pages do arrives in static callbacks, which find their window through the signal's data.
 */
#include "webkit_shell/webkit_shell.h"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/thread_annotations.h"
#include "webview/bridge.h"
#include "webkit_shell/software_gl.h"
#include "x11/screen_capture.h"

namespace shell {

namespace {

// No renderer name, so no context, counts as no software GL; the acceleration policy is then left
// at WebKit's default. The first call runs the whole EGL probe.
bool software_gl() {
  const std::optional<std::string> renderer = gl_renderer();
  return renderer && is_software_renderer(*renderer);
}

// Both names are also written out in literals: the scheme in is_app_uri, on_app_scheme, the script
// conditions and the address built in create_window, the handler in messageHandlers.qv and the
// signal detail ::qv. A change here has to be made there as well.
constexpr const char* kAppScheme = "quorvel";
constexpr const char* kHandler = "qv";

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with("quorvel://app/"); }

// A transparent click-through window on the app's pages reports what its page draws, for the screens where no
// compositing manager blends windows: the script runs in a script world of its own (the page neither sees nor
// changes it) and posts, whenever the page may have changed, the rectangles that hold the page's painting in window
// pixels as one flat list x, y, w, h, ... Painting is a text run (each line box), a replaced element (picture, canvas,
// video, SVG) or an element's own background, border, outline or shadow; elements that are not rendered, hidden or
// fully faded paint nothing. Shadows, strokes and outlines widen their rectangle. While an animation or a transition
// runs, the page is measured at every frame.
constexpr const char* kDrawnWorld = "qv-drawn";
// The script posts to messageHandlers.qvdrawn and create_window connects ::qvdrawn, so the three
// spellings have to agree or no report arrives.
constexpr const char* kDrawnHandler = "qvdrawn";
// One pass walks the elements and text nodes; add rounds each box outwards, clips it to the view
// and drops it when nothing is left. A box from 10.4 to 20.2 with a pad of 1 runs from floor(9.4)
// = 9 to ceil(21.2) = 22, so x is 9 and w is 13. The list is posted only when it differs from the
// last one, and since last starts empty, a page that draws nothing at first posts nothing. later
// keeps one timer waiting at a time, so a burst of changes costs one pass.
constexpr const char* kDrawnScript = R"JS((() => {
  const post = (list) => window.webkit.messageHandlers.qvdrawn.postMessage(list);
  const clear = (c) => !c || c === 'transparent' || /^rgba\(.*,\s*0(\.0*)?\)$/.test(c);
  const reach = (text) => {
    let most = 0;
    for (const m of String(text || '').matchAll(/-?\d*\.?\d+px/g)) most = Math.max(most, Math.abs(parseFloat(m[0])));
    return most;
  };
  const REPLACED = new Set(['IMG', 'CANVAS', 'VIDEO', 'svg', 'IFRAME', 'OBJECT', 'EMBED']);
  let last = '';
  let queued = 0;
  function measure() {
    queued = 0;
    // Whether the element or one above it is fully transparent (its painting is then nothing), known once per pass.
    const faded = new Map();
    const gone = (e) => {
      if (!e || e.nodeType !== 1) return false;
      if (!faded.has(e)) faded.set(e, parseFloat(getComputedStyle(e).opacity) === 0 || gone(e.parentElement));
      return faded.get(e);
    };
    const W = document.documentElement.clientWidth || innerWidth;
    const H = document.documentElement.clientHeight || innerHeight;
    const out = [];
    const add = (r, pad) => {
      const x0 = Math.max(0, Math.floor(r.left - pad)), y0 = Math.max(0, Math.floor(r.top - pad));
      const x1 = Math.min(W, Math.ceil(r.right + pad)), y1 = Math.min(H, Math.ceil(r.bottom + pad));
      if (x1 > x0 && y1 > y0) out.push(x0, y0, x1 - x0, y1 - y0);
    };
    const whole = {left: 0, top: 0, right: W, bottom: H};
    const root = document.documentElement;
    // Nothing of an element that is not rendered, or under it, paints.
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (n.nodeType === 1 && getComputedStyle(n).display === 'none' ? NodeFilter.FILTER_REJECT :
        NodeFilter.FILTER_ACCEPT),
    });
    for (let n = walk.currentNode; n; n = walk.nextNode()) {
      if (n.nodeType === 3) {
        const parent = n.parentElement;
        if (!parent || !/\S/.test(n.data)) continue;
        const st = getComputedStyle(parent);
        if (st.visibility !== 'visible' || gone(parent)) continue;
        const range = document.createRange();
        range.selectNodeContents(n);
        const pad = 2 + reach(st.textShadow) + (parseFloat(st.webkitTextStrokeWidth) || 0) + reach(st.filter);
        for (const r of range.getClientRects()) add(r, pad);
        continue;
      }
      const st = getComputedStyle(n);
      if (st.visibility !== 'visible' || gone(n)) continue;
      const border = ['Top', 'Right', 'Bottom', 'Left'].some((s) =>
        parseFloat(st['border' + s + 'Width']) > 0 && st['border' + s + 'Style'] !== 'none' && !clear(st['border' + s + 'Color']));
      const outline = st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) > 0;
      const paints = REPLACED.has(n.tagName) || !clear(st.backgroundColor) || st.backgroundImage !== 'none' || border ||
        outline || st.boxShadow !== 'none';
      if (!paints) continue;
      const pad = 1 + reach(st.boxShadow) + reach(st.filter) +
        (outline ? parseFloat(st.outlineWidth) + Math.abs(parseFloat(st.outlineOffset) || 0) : 0);
      // The root's and the body's backgrounds fill the whole view.
      if (n === root || n === document.body) add(whole, 0);
      else for (const r of n.getClientRects()) add(r, pad);
    }
    const key = out.join(',');
    if (key !== last) {
      last = key;
      post(out);
    }
    if (document.getAnimations && document.getAnimations().some((a) => a.playState === 'running')) later(16);
  }
  const later = (ms) => {
    if (!queued) queued = setTimeout(measure, ms || 0);
  };
  const start = () => {
    new MutationObserver(() => later()).observe(document, {subtree: true, childList: true, attributes: true,
      characterData: true});
    for (const e of ['resize', 'load', 'visibilitychange', 'transitionrun', 'transitionend', 'transitioncancel',
      'animationstart', 'animationend', 'animationcancel']) addEventListener(e, () => later(), true);
    if (document.fonts) document.fonts.addEventListener('loadingdone', () => later());
    later();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
)JS";

base::Error no_window(std::string_view label) { return base::Error("window not found", std::string(label)); }

// Win points back to its owner while the class below holds the Wins, so the name is needed before
// the definition.
class WebKitShell;

// The host of an http(s) address, lower-cased; empty for any other address.
std::string http_host(const char* uri) {
  // A null address and one that GLib cannot parse both end as an empty host, which foreign_policy
  // refuses.
  if (!uri) return {};
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string host;
  const char* scheme = g_uri_get_scheme(u);
  if (scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
      g_uri_get_host(u)) {
    gchar* lower = g_ascii_strdown(g_uri_get_host(u), -1);
    host = lower;
    g_free(lower);
  }
  g_uri_unref(u);
  return host;
}

// The state of one window, used on the main thread. Signal handlers and the view's "qv-win" data
// hold its raw address, so it lives behind a unique_ptr that the map can move about without moving
// the Win, and drop keeps it alive until its widget has been destroyed.
struct Win {
  WebKitShell* owner = nullptr;
  std::string label;
  // GTK holds the toplevel, so the end of a Win does not close it: drop and the shell's destructor
  // destroy it explicitly.
  GtkWidget* window = nullptr;
  // A child of window, set in add_window and destroyed together with it.
  WebKitWebView* view = nullptr;
  bool app = false;     // shows the app's own pages and has the access grant
  bool above = false;   // kept above the others: raised whenever it is placed
  // Needs an app page and a label that label_has_access accepts. It is looked at again for each
  // message and each event, together with the page's current address.
  bool bridge = false;  // has the bridge and gets events
  // Empty means no sharing. create_window leaves it empty for a foreign window, so a foreign page
  // does not join a group.
  std::string shared_process;  // WindowOptions::shared_process
  bool foreign = false;         // shows a foreign http(s) page
  // Lower-cased, because they are compared with what http_host returns. They are not consulted
  // when allowed_page is set.
  std::vector<std::string> hosts;  // a foreign window's hosts: its page's own and WindowOptions::allowed_hosts
  std::function<bool(const std::string&)> on_navigation;  // WindowOptions::on_navigation
  std::function<bool(const std::string&)> allowed_page;   // WindowOptions::allowed_page
  std::function<bool(const std::string&)> on_new_window;  // WindowOptions::on_new_window
  // Counts up and is not reset when a window goes: the first window opened from main is main/1 and
  // the next main/2, even if main/1 has closed by then.
  int opened = 0;  // new windows this one opened, for their labels
  // A transparent click-through window on the app's pages: without a compositing manager its window is cut to what
  // its page draws (`drawn`, the page's last report; nothing before the first one).
  bool cut_to_drawing = false;
  // The rectangles may overlap, as a child's box lies within its parent's; the window's shape is
  // their union.
  std::vector<cairo_rectangle_int_t> drawn;
  // The window's place and size before it was made full screen, given back when it leaves full screen (whatever moved
  // it meanwhile); none while it is not full screen.
  std::optional<GdkRectangle> before_fullscreen;
  bool leaving_fullscreen = false;  // asked to leave full screen: the place goes back once the window manager let go
  bool follows_state = false;       // the window-state handler that gives the place back is connected
};

// Queries and changes of a window go through on_main, which holds a calling worker until the main
// loop has run them: such a call needs a running loop and must not be made with a lock held that
// the main thread may want. Events, dialogs and pictures are handed to post. labels and composited
// answer on the calling thread, from a locked copy and an atomic.
class WebKitShell final : public Shell {
 public:
  // The constructing thread becomes the main thread, so the loop has to run on it too. The EGL
  // probe behind software_gl() runs in the initializer list, before this shell makes a web context
  // or view, and is skipped when gpu_off or accelerate_software_gl has already settled the matter.
  WebKitShell(PageSource pages, const WebKitOptions& options)
      : pages_(std::move(pages)),
        gpu_off_(options.gpu_off),
        software_gl_(!options.gpu_off && !options.accelerate_software_gl && software_gl()),
        on_chooser_(options.on_chooser),
        main_thread_(std::this_thread::get_id()) {
    if (options.web_data_dir.empty()) {
      context_ = webkit_web_context_new();
    } else {
      // The strings are named so that they live through the call below, which takes plain char
      // pointers.
      const std::string data = options.web_data_dir.string(), cache = (options.web_data_dir / "cache").string();
      WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
      context_ = webkit_web_context_new_with_website_data_manager(manager);
      // The context keeps its own reference to the data manager, so the local one is given up
      // here.
      g_object_unref(manager);
    }
    // Copied first, because the call below reads the member. context_in hands the same list to
    // each context made later.
    test_certificates_ = options.test_certificates;
    trust_test_certificates(context_);
    // The app's scheme is registered on this context alone, so views in the contexts made by
    // context_in cannot load the app's pages. The callback gets the bare this pointer, with no
    // destroy notify, since the shell releases the context itself.
    webkit_web_context_register_uri_scheme(context_, kAppScheme, &WebKitShell::on_app_scheme, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
    // Only remembered here: the folder is created when the first foreign window without a data
    // folder of its own asks for its context.
    outside_data_dir_ = options.outside_data_dir;
    // GDK watches the compositing manager's selection (_NET_WM_CM_S<screen>) and says when its owner comes or goes.
    if (GdkScreen* screen = gdk_screen_get_default()) {
      // Read here because the signal tells only of later changes. Without a default screen
      // composited_ keeps its initial true, and no window is cut to its drawing.
      composited_ = gdk_screen_is_composited(screen);
      composited_signal_ =
          g_signal_connect(screen, "composited-changed", G_CALLBACK(&WebKitShell::on_composited_changed), this);
    }
  }
  // The order matters. The screen's signal goes first, so that a late change cannot reach a shell
  // being taken apart. The widgets are destroyed while their Wins still exist, because handlers
  // that run during the destruction hold pointers to them. The contexts are released after the
  // views that used them.
  ~WebKitShell() override {
    if (composited_signal_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_signal_);
    for (auto& [_, w] : wins_)
      if (w->window) gtk_widget_destroy(w->window);
    wins_.clear();
    g_object_unref(context_);
    if (outside_context_) g_object_unref(outside_context_);
    for (auto& [_, c] : folder_contexts_) g_object_unref(c);
  }

  // A web context that keeps its data in `dir` (a folder of mode 0700), its cookies included, so that a sign-in
  // outlives the run; ephemeral when `dir` is empty.
  WebKitWebContext* context_in(const std::filesystem::path& dir) {
    // The caller gets a reference of its own; outside_context_ and folder_contexts_ keep theirs
    // until the destructor.
    WebKitWebContext* c = nullptr;
    if (dir.empty()) {
      c = webkit_web_context_new_ephemeral();
    } else {
      // The mode is set after the creation and on a folder that was already there as well: replace
      // takes away whatever group and other bits it had. With ec passed in, a failure does not
      // throw, and the context is made all the same.
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   ec);
      const std::string data = dir.string(), cache = (dir / "cache").string();
      WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
      c = webkit_web_context_new_with_website_data_manager(manager);
      g_object_unref(manager);
      // The base folders of the data manager do not make cookies persistent: without a storage
      // file of their own they are kept in memory and end with the run.
      webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(c),
                                                   (dir / "cookies.sqlite").c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    trust_test_certificates(c);
    return c;
  }

  // An exception for a certificate belongs to one context and one host, so this runs for each
  // context that is made. A file that cannot be read or parsed as a certificate is skipped and the
  // rest still count.
  void trust_test_certificates(WebKitWebContext* c) const {
    for (const auto& [file, host] : test_certificates_) {
      GTlsCertificate* cert = g_tls_certificate_new_from_file(file.c_str(), nullptr);
      if (!cert) continue;
      webkit_web_context_allow_tls_certificate_for_host(c, cert, host.c_str());
      g_object_unref(cert);
    }
  }

  // The web context of the windows on foreign pages: their cookies and storage apart from the app's pages.
  WebKitWebContext* outside_context() {
    // Made on first use, which needs no lock because create_window calls this on the main thread.
    // With no folder configured the context is ephemeral, yet still one and the same for the
    // foreign windows that use it.
    if (!outside_context_) outside_context_ = context_in(outside_data_dir_);
    return outside_context_;
  }

  // The web context of a foreign window with a data folder of its own, made once per folder.
  WebKitWebContext* folder_context(const std::filesystem::path& dir) {
    // The key is the path's text as given, so two windows share a context when their data folders
    // are spelled alike. try_emplace puts in a null first and fresh tells whether it has to be
    // filled.
    auto [it, fresh] = folder_contexts_.try_emplace(dir.string(), nullptr);
    if (fresh) it->second = context_in(dir);
    return it->second;
  }

  // ---- handlers ----
  void set_invoke_handler(InvokeHandler h) override { invoke_ = std::move(h); }
  void set_close_handler(std::function<void(const std::string&)> h) override { close_ = std::move(h); }
  void register_scheme(std::string scheme, SchemeHandler h) override {
    on_main<int>([&] {
      // WebKit keeps the raw address of the entry for as long as the scheme is registered.
      // schemes_ holds entries by unique_ptr, so a growing vector does not move them.
      auto* entry = new SchemeEntry{this, std::move(h)};
      schemes_.emplace_back(entry);
      scheme_names_.push_back(scheme);
      webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebKitShell::on_custom_scheme, entry,
                                             nullptr);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(
          webkit_web_context_get_security_manager(context_), scheme.c_str());
      // on_main carries a value through its promise, so a job without a result returns a dummy.
      return 0;
    });
  }

  // ---- windows ----
  // Whether the page is an address of a scheme registered with register_scheme.
  bool serves_scheme_page(std::string_view page) const {
    const std::size_t colon = page.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = page.substr(0, colon);
    return std::any_of(scheme_names_.begin(), scheme_names_.end(), [&](const std::string& s) { return s == scheme; });
  }
  base::Status create_window(const WindowOptions& o) override {
    return on_main<base::Status>([&]() -> base::Status {
      if (wins_.count(o.label)) return base::Error("a window with this label exists", o.label);
      auto w = std::make_unique<Win>();
      w->owner = this;
      w->label = o.label;
      const bool foreign = o.page.starts_with("http://") || o.page.starts_with("https://");
      const bool scheme_page = !foreign && serves_scheme_page(o.page);
      w->app = !foreign && !scheme_page;
      // A scheme page gets no bridge whatever its label, because app is false for it.
      w->bridge = w->app && label_has_access(o.label);
      w->above = o.keep_above;
      w->shared_process = foreign ? std::string() : o.shared_process;
      w->foreign = foreign;
      // on_decide_policy sends only foreign windows to foreign_policy, the reader of these rules,
      // so other windows do not carry them.
      if (foreign) {
        w->on_navigation = o.on_navigation;
        w->allowed_page = o.allowed_page;
        w->on_new_window = o.on_new_window;
      }
      if (foreign) {
        // This entry is empty when the address has no usable host; foreign_policy turns away empty
        // hosts before it searches the list.
        w->hosts.push_back(http_host(o.page.c_str()));
        for (const std::string& h : o.allowed_hosts) {
          gchar* lower = g_ascii_strdown(h.c_str(), -1);
          w->hosts.emplace_back(lower);
          g_free(lower);
        }
      }

      // Scripts and message handlers are added before the view exists, so they are in place for
      // its first document. The view takes its own references, and the local ones are dropped once
      // it has been built.
      WebKitUserContentManager* ucm = webkit_user_content_manager_new();
      if (w->bridge) {
        // The first argument is a JavaScript expression that captures the message handler and
        // yields a posting function; the second is a JavaScript condition on the page's address.
        std::string init = bridge_script(
            "((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.qv)",
            "location.protocol === 'quorvel:'");
        // The window's own script is appended to the bridge in one user script, so it runs after
        // it, and its wrapper keeps it to documents of the app's scheme.
        if (!o.init_script.empty()) init += "\nif (location.protocol === 'quorvel:') {\n" + o.init_script + "\n}\n";
        // Without address lists WebKit injects the script into whatever document the top frame
        // shows, which is why the scheme is tested inside the script.
        WebKitUserScript* s =
            webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
        // In the form with a reply, postMessage gives the page a promise, which stays pending
        // until on_message's responder has answered.
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
        g_signal_connect(ucm, "script-message-with-reply-received::qv", G_CALLBACK(&WebKitShell::on_message),
                         w.get());
      }
      if (w->app && o.transparent && o.click_through) {
        w->cut_to_drawing = true;
        WebKitUserScript* s = webkit_user_script_new_for_world(kDrawnScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               kDrawnWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
        // The handler is registered in the same world the script runs in. Registered in the page's
        // own world, it would be missing from the script's window.webkit.messageHandlers.
        webkit_user_content_manager_register_script_message_handler_in_world(ucm, kDrawnHandler, kDrawnWorld);
        g_signal_connect(ucm, "script-message-received::qvdrawn", G_CALLBACK(&WebKitShell::on_drawn), w.get());
      }
      // A foreign page's script goes in as given, into the page's own world and without a test of
      // the address. Windows that the page opens share this content manager through on_create, so
      // they run it too.
      if (foreign && !o.init_script.empty()) {
        WebKitUserScript* s = webkit_user_script_new(
            o.init_script.c_str(),
            o.init_script_all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
      }
      WebKitSettings* settings = webkit_settings_new();
      if (o.write_console_messages) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
      // gpu_off_ turns acceleration off for transparent windows as well, while a software GL does
      // so only for opaque ones.
      if (gpu_off_ || (software_gl_ && !o.transparent))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      if (foreign) {
        if (o.autoplay) webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        set_engine_features(settings, o);
      }
      // A view related to a live view of the same group shares its web process (and so its context).
      WebKitWebView* related = nullptr;
      // Views of a group were related to one another when they were made, so the first one found,
      // in label order, leads to the group's process.
      if (!w->shared_process.empty())
        for (const auto& [_, other] : wins_)
          if (other->shared_process == o.shared_process && other->view) {
            related = other->view;
            break;
          }
      // Autoplay depends on two switches: the gesture setting above and this policy. Windows other
      // than foreign ones with autoplay may start only silent media by themselves.
      WebKitWebsitePolicies* policies =
          webkit_website_policies_new_with_policies("autoplay", foreign && o.autoplay ? WEBKIT_AUTOPLAY_ALLOW
                                                                                      : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
                                                    nullptr);
      // The context follows from the kind of window: app and scheme pages use context_ whatever
      // their data_folder says, foreign pages use the context of their folder or, without one, the
      // common outside context. A related view is given no context, since it takes that of the
      // view it is related to.
      GtkWidget* view =
          related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                            "settings", settings, "website-policies", policies, nullptr))
                  : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            !foreign                  ? context_
                                            : o.data_folder.empty()   ? outside_context()
                                                                      : folder_context(o.data_folder),
                                            "user-content-manager", ucm,
                                            "settings", settings, "website-policies", policies, nullptr));
      g_object_unref(policies);
      g_object_unref(settings);
      g_object_unref(ucm);
      const std::string uri = foreign || scheme_page ? o.page : std::string("quorvel://app/") + o.page;
      // From here on the Win belongs to wins_ and the local pointer is empty. The load comes
      // after, so that the policy handler connected in add_window already sees the first
      // navigation.
      add_window(std::move(w), view, o);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
      return {};
    });
  }

  // Switches the window's engine features that the installed WebKitGTK lists; each one it lacks is named to the
  // window's callback.
  static void set_engine_features(WebKitSettings* settings, const WindowOptions& o) {
    if (o.engine_features.empty()) return;
    WebKitFeatureList* all = webkit_settings_get_all_features();
    // A null list counts as empty, so each requested feature is then reported as missing.
    const gsize count = all ? webkit_feature_list_get_length(all) : 0;
    for (const auto& [identifier, enabled] : o.engine_features) {
      WebKitFeature* found = nullptr;
      // The search ends at the first feature with the same identifier. The feature found is used
      // while the list is still held; the list is released after the loop.
      for (gsize i = 0; i < count && !found; ++i) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        if (const char* id = webkit_feature_get_identifier(f); id && identifier == id) found = f;
      }
      if (found)
        webkit_settings_set_feature_enabled(settings, found, enabled ? TRUE : FALSE);
      else if (o.on_missing_feature)
        o.on_missing_feature(identifier);
    }
    if (all) webkit_feature_list_unref(all);
  }

  // Puts a new view into a window of its own under w's label and shows it (unless the options hide it).
  Win* add_window(std::unique_ptr<Win> w, GtkWidget* view, const WindowOptions& o) {
      w->view = WEBKIT_WEB_VIEW(view);
      // Requests on a custom scheme name only their view; label_of gets from there to the Win
      // through this pointer.
      g_object_set_data(G_OBJECT(view), "qv-win", w.get());

      // A popup is left alone by the window manager: it is not framed, arranged or given the
      // focus, as suits a window that clicks pass through.
      GtkWidget* win = gtk_window_new(o.click_through ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
      w->window = win;
      gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
      gtk_window_set_default_size(GTK_WINDOW(win), o.width, o.height);
      if (o.min_width > 0 || o.min_height > 0) {
        GdkGeometry g{};
        g.min_width = o.min_width;
        g.min_height = o.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
      }
      if (o.undecorated) gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
      if (o.keep_above) gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
      if (o.no_focus) {
        // The first call keeps the window manager from giving the window the keyboard at all, the
        // second keeps it from taking the focus when it appears.
        gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
      }
      if (o.transparent) {
        // The visual has to be chosen before the window is realized, as an X window keeps the
        // visual it was created with. A screen without an RGBA visual leaves the default one.
        // App-paintable stops the theme from filling the background behind the transparent view.
        GdkScreen* screen = gtk_widget_get_screen(win);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
      } else if (GdkRGBA colour{}; !o.background.empty() && gdk_rgba_parse(&colour, o.background.c_str())) {
        // Alpha is forced to 1 because this is the branch for opaque windows: a background of
        // rgba(0,0,0,0.5) shows as solid black. Text that does not parse as a colour leaves the
        // toolkit's defaults.
        colour.alpha = 1;
        webkit_web_view_set_background_color(w->view, &colour);
        paint_window_background(win, colour);
      }
      // Both shapes need an X window, which exists only from realize on, so the handlers are
      // connected before the window is shown below.
      if (o.click_through) g_signal_connect(win, "realize", G_CALLBACK(&WebKitShell::on_realize_click_through), nullptr);
      if (w->cut_to_drawing) g_signal_connect(win, "realize", G_CALLBACK(&WebKitShell::on_realize_cut), w.get());
      gtk_container_add(GTK_CONTAINER(win), view);
      g_signal_connect(win, "delete-event", G_CALLBACK(&WebKitShell::on_delete), w.get());
      g_signal_connect(view, "decide-policy", G_CALLBACK(&WebKitShell::on_decide_policy), w.get());
      // App and scheme windows do not listen to "create", and with no handler WebKit opens no
      // window for the page.
      if (w->foreign) {
        g_signal_connect(view, "create", G_CALLBACK(&WebKitShell::on_create), w.get());
        g_signal_connect(view, "close", G_CALLBACK(&WebKitShell::on_view_close), w.get());
      }
      // The view is shown even in a hidden window, so that show() later has only the toplevel to
      // deal with.
      gtk_widget_show(view);
      if (!o.hidden) gtk_widget_show(win);
      Win* kept = w.get();
      wins_.emplace(o.label, std::move(w));
      {
        // labels_ repeats the keys of wins_ so that labels() can answer without the main loop.
        // drop removes a label from both; code that adds or removes a window has to keep the two
        // in step.
        base::MutexLock lock(labels_m_);
        labels_.push_back(o.label);
      }
      return kept;
  }

  // The toplevel's own background in `colour`, on the X window too: what shows before the web view's first frame (the
  // toolkit's theme would paint it white, and the X server clears a new window to its background pixel).
  static void paint_window_background(GtkWidget* win, const GdkRGBA& colour) {
    GtkCssProvider* css = gtk_css_provider_new();
    // Colour parts run from 0 to 1 and are rounded to the nearest whole number: 0.5 gives 127.5 +
    // 0.5 = 128.
    gchar* rule = g_strdup_printf("window { background-color: rgb(%d, %d, %d); }", static_cast<int>(colour.red * 255 + 0.5),
                                  static_cast<int>(colour.green * 255 + 0.5), static_cast<int>(colour.blue * 255 + 0.5));
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    g_free(rule);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // The handler runs after this function has returned, and again if the window is realized anew,
    // so it has a copy of its own. The closure's destroy notify frees the copy when the signal
    // connection goes.
    auto* kept = new GdkRGBA(colour);
    g_signal_connect_data(win, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                            GdkWindow* g = gtk_widget_get_window(w);
                            if (!g || !GDK_IS_X11_WINDOW(g)) return;
                            const auto* c = static_cast<const GdkRGBA*>(data);
                            // The pixel is packed as red, green, blue with eight bits each: red 1,
                            // green 0.5 and blue 0 give 255, 128 and 0, so 0xFF8000.
                            const unsigned long pixel = (static_cast<unsigned long>(c->red * 255 + 0.5) << 16) |
                                                        (static_cast<unsigned long>(c->green * 255 + 0.5) << 8) |
                                                        static_cast<unsigned long>(c->blue * 255 + 0.5);
                            XSetWindowBackground(gdk_x11_display_get_xdisplay(gdk_window_get_display(g)),
                                                 gdk_x11_window_get_xid(g), pixel);
                          }),
                          kept, [](gpointer data, GClosure*) { delete static_cast<GdkRGBA*>(data); },
                          GConnectFlags{});
  }

  // A new window a foreign page asked for and its window's rule allowed: a view related to the page's (same web
  // process and data, same scripts and settings) in a window of its own, under the same rules. WebKit loads the new
  // page into the view that is returned here; its window shows once WebKit says the view is ready.
  static GtkWidget* on_create(WebKitWebView* parent, WebKitNavigationAction*, gpointer data) {
    Win* p = static_cast<Win*>(data);
    WebKitShell* s = p->owner;
    auto w = std::make_unique<Win>();
    w->owner = s;
    w->label = p->label + "/" + std::to_string(++p->opened);
    w->foreign = true;
    w->hosts = p->hosts;
    w->on_navigation = p->on_navigation;
    w->allowed_page = p->allowed_page;
    w->on_new_window = p->on_new_window;
    // The content manager, settings and policies are the parent's own objects, not copies, so a
    // later change to them reaches both windows. WebKit requires the view returned from "create"
    // to be related to the one that asked.
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "related-view", parent, "user-content-manager",
        webkit_web_view_get_user_content_manager(parent), "settings", webkit_web_view_get_settings(parent),
        "website-policies", webkit_web_view_get_website_policies(parent), nullptr));
    // Beyond label, title and hidden the defaults of WindowOptions apply, so sizes or decorations
    // chosen for the parent are not carried over.
    WindowOptions o;
    o.label = w->label;
    o.title = gtk_window_get_title(GTK_WINDOW(p->window)) ? gtk_window_get_title(GTK_WINDOW(p->window)) : "";
    o.hidden = true;
    s->add_window(std::move(w), view, o);
    // gtk_widget_get_toplevel gives back the topmost ancestor even when that is no window, hence
    // the check before it is shown.
    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                       if (gtk_widget_is_toplevel(top)) gtk_widget_show(top);
                     }),
                     nullptr);
    return view;
  }

  // A foreign page closed its own window (window.close()).
  static void on_view_close(WebKitWebView*, gpointer data) {
    Win* w = static_cast<Win*>(data);
    WebKitShell* s = w->owner;
    // Dropped from the event loop, once the view's signal is over.
    auto* job = new std::pair<WebKitShell*, std::string>(s, w->label);
    // The job carries the label and not the Win: if the window has gone by the time it runs, drop
    // finds no such label and does nothing. The pair is freed by the destroy notify. Unlike
    // on_delete, this path does not call the close handler.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<std::pair<WebKitShell*, std::string>*>(p);
          j->first->drop(j->second);
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::pair<WebKitShell*, std::string>*>(p); });
  }
  std::vector<std::string> labels() override {
    base::MutexLock lock(labels_m_);
    return labels_;
  }

  bool exists(std::string_view label) override {
    return on_main<bool>([&] { return find(label) != nullptr; });
  }
  base::Status destroy(std::string_view label) override {
    return with_win(label, [&](Win& w) -> base::Status {
      // w is freed by the time drop returns, so nothing of it may be used after this call.
      drop(w.label);
      return {};
    });
  }
  base::Status set_title(std::string_view label, std::string_view title) override {
    return with_win(label, [&](Win& w) -> base::Status {
      gtk_window_set_title(GTK_WINDOW(w.window), std::string(title).c_str());
      return {};
    });
  }
  base::Status show(std::string_view label) override {
    return with_win(label, [](Win& w) -> base::Status {
      gtk_widget_show(w.window);
      return {};
    });
  }
  base::Status hide(std::string_view label) override {
    return with_win(label, [](Win& w) -> base::Status {
      gtk_widget_hide(w.window);
      return {};
    });
  }
  base::Status place(std::string_view label, int x, int y, int width, int height) override {
    return with_win(label, [&](Win& w) -> base::Status {
      gtk_window_move(GTK_WINDOW(w.window), x, y);
      // GTK does not take sizes below 1, so a width of 0 or -5 becomes 1.
      gtk_window_resize(GTK_WINDOW(w.window), width > 0 ? width : 1, height > 0 ? height : 1);
      // A window that has not been realized has no GdkWindow to raise; it is still moved and
      // resized.
      if (w.above)
        if (GdkWindow* g = gtk_widget_get_window(w.window)) gdk_window_raise(g);
      return {};
    });
  }
  base::Status set_capture_excluded(std::string_view label, bool on) override {
    return with_win(label, [&](Win& w) -> base::Status {
      // Realizing creates the X window without showing it, so the mark can be in place before the
      // window first appears.
      gtk_widget_realize(w.window);
      GdkWindow* g = gtk_widget_get_window(w.window);
      if (!g || !GDK_IS_X11_WINDOW(g)) return base::Error("the window has no X11 window yet", w.label);
      GdkAtom mark = gdk_atom_intern_static_string(x11::kNoCaptureProperty);
      if (on) {
        const long one = 1;  // format 32 items are longs on the client side
        gdk_property_change(g, mark, gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(&one), 1);
      } else {
        // Off means that the property is absent, not that it holds 0.
        gdk_property_delete(g, mark);
      }
      // The mark is meant for readers on other X connections, so the request is sent now and does
      // not wait in the output buffer.
      gdk_display_flush(gdk_window_get_display(g));
      return {};
    });
  }
  base::Status focus(std::string_view label) override {
    return with_win(label, [](Win& w) -> base::Status {
      gtk_window_present(GTK_WINDOW(w.window));
      // Presenting the window activates the toplevel; this puts the keyboard into the page inside
      // it.
      gtk_widget_grab_focus(GTK_WIDGET(w.view));
      return {};
    });
  }
  base::Status unminimize(std::string_view label) override {
    return with_win(label, [](Win& w) -> base::Status {
      gtk_window_deiconify(GTK_WINDOW(w.window));
      return {};
    });
  }
  // Full screen remembers the window's place and size; leaving it gives them back once the window manager has let go,
  // and takes the window out of the always-on-top layer unless it was made to stay above.
  base::Status set_fullscreen(std::string_view label, bool on) override {
    return with_win(label, [&](Win& w) -> base::Status {
      GtkWindow* win = GTK_WINDOW(w.window);
      GdkWindow* g = gtk_widget_get_window(w.window);
      // This is the state the window manager last reported, which can lag behind what was last
      // asked for. A window not yet realized counts as not full screen.
      const bool full = g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      // Connected on first use and only once; without the flag each call would add another
      // handler. &w stays valid as signal data because a Win does not move.
      if (!w.follows_state) {
        g_signal_connect(w.window, "window-state-event", G_CALLBACK(&WebKitShell::on_window_state), &w);
        w.follows_state = true;
      }
      if (on) {
        // Going back to full screen cancels a return that is still waiting, or the old place would
        // be applied in the middle of it.
        w.leaving_fullscreen = false;
        // The place is saved only from the normal state. A second call with on set finds one saved
        // already, or a window that fills the screen, and must not record the screen's size as the
        // place to return to.
        if (!w.before_fullscreen && !full) {
          GdkRectangle r{};
          gtk_window_get_position(win, &r.x, &r.y);
          gtk_window_get_size(win, &r.width, &r.height);
          w.before_fullscreen = r;
        }
        gtk_window_fullscreen(win);
        return {};
      }
      gtk_window_unfullscreen(win);
      if (!w.above) gtk_window_set_keep_above(win, FALSE);
      // If the window is still full screen, the place goes back from on_window_state, since a move
      // now could be overruled by the window manager. If it is not, no change of state will
      // follow, so the place is given back at once.
      w.leaving_fullscreen = full;
      if (!full) give_place_back(w);
      return {};
    });
  }
  static void give_place_back(Win& w) {
    // The saved place is taken out before the window is moved, so a second call does nothing.
    if (!w.before_fullscreen) return;
    const GdkRectangle r = *w.before_fullscreen;
    w.before_fullscreen.reset();
    gtk_window_move(GTK_WINDOW(w.window), r.x, r.y);
    gtk_window_resize(GTK_WINDOW(w.window), std::max(r.width, 1), std::max(r.height, 1));
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    Win* w = static_cast<Win*>(data);
    // The mask tells that the full-screen bit changed and the new state tells which way; both are
    // needed, as the event also comes for changes of focus or minimizing.
    if (w->leaving_fullscreen && (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
        !(e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
      w->leaving_fullscreen = false;
      give_place_back(*w);
    }
    return FALSE;
  }
  base::Result<bool> is_fullscreen(std::string_view label) override {
    return state_flag(label, GDK_WINDOW_STATE_FULLSCREEN);
  }
  base::Result<bool> is_focused(std::string_view label) override {
    return on_main<base::Result<bool>>([&]() -> base::Result<bool> {
      Win* w = find(label);
      if (!w) return no_window(label);
      return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w->window)));
    });
  }
  base::Result<std::uint64_t> native_window(std::string_view label) override {
    return on_main<base::Result<std::uint64_t>>([&]() -> base::Result<std::uint64_t> {
      Win* w = find(label);
      if (!w) return no_window(label);
      GdkWindow* g = gtk_widget_get_window(w->window);
      // The X window exists from realize on: a window created hidden gives this error until show,
      // or set_capture_excluded, has realized it.
      if (!g || !GDK_IS_X11_WINDOW(g)) return base::Error("the window has no X11 window yet", std::string(label));
      return static_cast<std::uint64_t>(gdk_x11_window_get_xid(g));
    });
  }

  void choose_path(std::string_view label, const PathDialog& d, PathChosen done) override {
    // The label is copied because a job from another thread can run after the caller's string is
    // gone; the lambda is mutable so that done can be moved on.
    post([this, label = std::string(label), d, done = std::move(done)]() mutable {
      // An unknown label is no error here: the dialog opens without a parent.
      Win* w = find(label);
      GtkWindow* parent = w ? GTK_WINDOW(w->window) : nullptr;
      GtkWidget* dlg = gtk_file_chooser_dialog_new(
          d.title.c_str(), parent, d.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
          "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
      if (!d.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, d.start_folder.c_str());
      // An extension is given without its dot: png becomes the pattern *.png. With an empty list
      // no filter is added and the dialog lists everything.
      if (!d.extensions.empty()) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, d.filter_name.c_str());
        for (const std::string& e : d.extensions) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
        gtk_file_chooser_add_filter(chooser, f);
      }
      // The answer comes with the dialog's response; the loop keeps running meanwhile.
      auto* pending = new PathChosen(std::move(done));
      g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                         // The response takes over the callback, so it is freed after its one
                         // call. Cancelling or closing the dialog answers with no path, and the
                         // dialog is destroyed before the answer, so the receiver may open
                         // another.
                         std::unique_ptr<PathChosen> answer(static_cast<PathChosen*>(data));
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                             // Not valid UTF-8: the replacement character in place of each bad sequence.
                             gchar* text = g_utf8_make_valid(name, -1);
                             path = text;
                             g_free(text);
                             g_free(name);
                           }
                         }
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         (*answer)(std::move(path));
                       }),
                       pending);
      // Called with the finished dialog just before it appears.
      if (on_chooser_) on_chooser_(dlg);
      gtk_widget_show(dlg);
    });
  }

  void page_picture(std::string_view label, PagePicture done) override {
    post([this, label = std::string(label), done = std::move(done)]() mutable {
      Win* w = find(label);
      if (!w) return done(no_window(label));
      // The picture is made asynchronously and its callback carries a single pointer, so done
      // moves to the heap; the unique_ptr in the callback frees it on whichever path returns.
      auto* pending = new PagePicture(std::move(done));
      webkit_web_view_get_snapshot(
          w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<PagePicture> answer(static_cast<PagePicture*>(data));
            GError* err = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
            if (!surface) {
              std::string text = err ? err->message : "the page picture failed";
              if (err) g_error_free(err);
              return (*answer)(base::Error(std::move(text)));
            }
            std::string png;
            // cairo hands over the PNG in pieces, which are appended to one string in memory. The
            // surface can go before the status is looked at, because the status is a plain value.
            const cairo_status_t st = cairo_surface_write_to_png_stream(
                surface,
                [](void* out, const unsigned char* bytes, unsigned int n) {
                  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), n);
                  return CAIRO_STATUS_SUCCESS;
                },
                &png);
            cairo_surface_destroy(surface);
            if (st != CAIRO_STATUS_SUCCESS) return (*answer)(base::Error(cairo_status_to_string(st)));
            (*answer)(std::move(png));
          },
          pending);
    });
  }

  // ---- capture::ShellPort ----
  bool emit_all(std::string_view name, const json::Value& payload) override {
    // The script is built once, on the calling thread, and an empty one returns false with nothing
    // sent. True means handed over, not delivered: bridge and address are checked window by window
    // when the job runs, and a view that is then on another page is passed over.
    std::string script = event_script(name, payload);
    if (script.empty()) return false;
    post([this, script = std::move(script)] {
      for (auto& [_, w] : wins_)
        if (w->bridge && is_app_uri(webkit_web_view_get_uri(w->view))) eval(*w, script);
    });
    return true;
  }
  bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) override {
    return emit_script_to(label, event_script(name, payload));
  }
  bool emit_text_to(std::string_view label, std::string_view name, std::string_view payload) override {
    return emit_script_to(label, event_script_text(name, payload));
  }
  // The common end of emit_to and emit_text_to. The label is looked up when the job runs, so a
  // window that has closed meanwhile gets nothing although the call returned true.
  bool emit_script_to(std::string_view label, std::string script) {
    if (script.empty()) return false;
    post([this, label = std::string(label), script = std::move(script)] {
      Win* w = find(label);
      if (w && w->bridge && is_app_uri(webkit_web_view_get_uri(w->view))) eval(*w, script);
    });
    return true;
  }
  capture::WindowView window(std::string_view label) override {
    return on_main<capture::WindowView>([&] {
      capture::WindowView v;
      Win* w = find(label);
      // An unknown label gives a default WindowView, with found left as it was built.
      if (!w) return v;
      v.found = true;
      v.visible = static_cast<bool>(gtk_widget_get_visible(w->window));
      GdkWindow* g = gtk_widget_get_window(w->window);
      // Before realize there is no window state to read, and the window counts as not minimized.
      v.minimized = g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
      return v;
    });
  }

  bool composited() override { return composited_; }

  // ---- loop ----
  void post(std::function<void()> fn) override {
    // On the main thread the job runs inside this call, ahead of jobs already queued, so the
    // caller must be ready for its effects at once and hold no lock that the job takes. From other
    // threads jobs are queued at one priority and run in the order they were added.
    if (std::this_thread::get_id() == main_thread_) {
      fn();
      return;
    }
    // The function moves to the heap until the loop gets to it; the destroy notify frees it when
    // the source is removed.
    auto* f = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  void exit(int code) override {
    // The code is stored before the flag, because run reads the code once it has seen the flag.
    exit_code_ = code;
    exiting_ = true;
    post([this] {
      if (loop_) g_main_loop_quit(loop_);
    });
  }
  int run() override {
    // An exit asked before the loop runs ends this run at once; each run ends with its own exit.
    if (exiting_.exchange(false)) return exit_code_;
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    // Null outside a run, so that the job posted by exit finds nothing to quit then.
    loop_ = nullptr;
    exiting_ = false;
    return exit_code_;
  }

 private:
  // WebKit gives a scheme callback one pointer, which has to lead both to the program's handler
  // and to the shell whose main thread sends the answer.
  struct SchemeEntry {
    WebKitShell* self;
    SchemeHandler handler;
  };

  // Runs fn on the main thread and brings its result back. The posted job may refer to this
  // function's locals, because get() holds the caller until the value is set. On the main thread
  // fn is called directly: waiting there for a queued job would block the very loop that has to
  // run it.
  template <class T, class F>
  T on_main(F&& fn) {
    if (std::this_thread::get_id() == main_thread_) return fn();
    std::promise<T> p;
    auto fut = p.get_future();
    post([&] { p.set_value(fn()); });
    return fut.get();
  }

  // fn gets a Win that is valid only during the call, on the main thread. An unknown label returns
  // the no_window error and fn does not run.
  template <class F>
  base::Status with_win(std::string_view label, F&& fn) {
    return on_main<base::Status>([&]() -> base::Status {
      Win* w = find(label);
      if (!w) return no_window(label);
      return fn(*w);
    });
  }

  base::Result<bool> state_flag(std::string_view label, GdkWindowState flag) {
    return on_main<base::Result<bool>>([&]() -> base::Result<bool> {
      Win* w = find(label);
      if (!w) return no_window(label);
      // A window without a GdkWindow has no state yet, so the flag reads false and is no error.
      GdkWindow* g = gtk_widget_get_window(w->window);
      return g && (gdk_window_get_state(g) & flag) != 0;
    });
  }

  // Null for an unknown label. The pointer must not be kept beyond the current job, because drop
  // frees the Win.
  Win* find(std::string_view label) {
    auto it = wins_.find(std::string(label));
    return it == wins_.end() ? nullptr : it->second.get();
  }

  void drop(const std::string& label) {
    auto it = wins_.find(label);
    if (it == wins_.end()) return;
    // The Win leaves the map before its widget is destroyed, so code that runs during the
    // destruction no longer finds it or drops it twice. It stays alive here to the end of the
    // function, because signal handlers still point to it and because label may be a reference
    // into it, as it is when destroy calls this.
    std::unique_ptr<Win> w = std::move(it->second);
    wins_.erase(it);
    {
      base::MutexLock lock(labels_m_);
      std::erase(labels_, label);
    }
    GtkWidget* win = w->window;
    // With window at null, apply_cut returns early if it is reached during the destruction.
    w->window = nullptr;
    gtk_widget_destroy(win);
  }

  static void eval(Win& w, const std::string& script) {
    // The length is passed along, so the script is not measured again. No callback is given: a
    // result or an error of the script does not come back.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // ---- GTK / WebKit callbacks (main thread) ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    Win* w = static_cast<Win*>(data);
    WebKitShell* s = w->owner;
    // Copied because the close handler may destroy the window, and w with it; from that call on
    // only s and label are used.
    const std::string label = w->label;
    if (s->close_) s->close_(label);
    // If the handler has already dropped the window, this finds nothing and does nothing. If it
    // asked for an exit, the window is left for the shell's destructor.
    if (!s->exiting_) s->drop(label);
    return TRUE;  // the shell destroys the window itself (or the program ends)
  }

  // Without a compositing manager, the window is cut to the rectangles its page reported (nothing before the first
  // report); with one, it is whole again. The bounding shape is set on the X window itself: GDK paints nothing of a
  // web view into a window shaped through it.
  void apply_cut(Win& w) {
    if (!w.window || !gtk_widget_get_realized(w.window)) return;  // the realize handler comes back here
    GdkWindow* g = gtk_widget_get_window(w.window);
    if (!g || !GDK_IS_X11_WINDOW(g)) return;
    Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(g));
    const Window xid = gdk_x11_window_get_xid(g);
    if (composited_) {
      // None as the mask takes the bounding shape away, and the window is whole again.
      XShapeCombineMask(d, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
      // X rectangles have 16-bit fields; on_drawn lets through only values from -32768 to 32767
      // and positive sizes, so the casts lose nothing. An empty list is a shape too: none of the
      // window shows.
      std::vector<XRectangle> rects;
      rects.reserve(w.drawn.size());
      for (const cairo_rectangle_int_t& r : w.drawn)
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
      XShapeCombineRectangles(d, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                              Unsorted);
    }
    // The shape calls go straight to Xlib, so they are flushed here and take effect without
    // waiting for the loop.
    gdk_display_flush(gdk_window_get_display(g));
  }

  static void on_realize_cut(GtkWidget*, gpointer data) {
    Win* w = static_cast<Win*>(data);
    w->owner->apply_cut(*w);
  }

  static void on_composited_changed(GdkScreen* screen, gpointer data) {
    auto* s = static_cast<WebKitShell*>(data);
    const bool now = gdk_screen_is_composited(screen);
    // The signal can come without a change in the answer; the shapes are then right already.
    if (now == s->composited_) return;
    s->composited_ = now;
    for (auto& [_, w] : s->wins_)
      if (w->cut_to_drawing) s->apply_cut(*w);
  }

  // The page's report of what it draws: a flat list of whole numbers x, y, w, h, ... in window pixels. A list too
  // long for a shape of its own gives its bounding rectangle.
  static void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Win* w = static_cast<Win*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The address is checked for each report, so a document outside the app's pages cannot change
    // the shape.
    if (!jsc_value_is_array(value) || !is_app_uri(webkit_web_view_get_uri(w->view))) return;
    JSCValue* len = jsc_value_object_get_property(value, "length");
    const double n = jsc_value_is_number(len) ? jsc_value_to_double(len) : 0;
    g_object_unref(len);
    constexpr int kMostNumbers = 4 * 2048;
    // Written as !(n >= 0) so that NaN is refused too. The upper limit is 65536 rectangles, and a
    // length that is no multiple of 4 is no list of rectangles. A refused report leaves the last
    // shape in place.
    if (!(n >= 0) || n > 4 * 65536 || static_cast<int>(n) % 4 != 0) return;
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(n));
    for (guint i = 0; i < static_cast<guint>(n); ++i) {
      JSCValue* v = jsc_value_object_get_property_at_index(value, i);
      const bool ok = jsc_value_is_number(v);
      const double d = ok ? jsc_value_to_double(v) : 0;
      g_object_unref(v);
      // The range is that of a signed 16-bit X coordinate, and the comparison again turns away
      // NaN. One bad number discards the whole report.
      if (!ok || !(d >= -32768 && d <= 32767)) return;
      numbers.push_back(static_cast<int>(d));
    }
    std::vector<cairo_rectangle_int_t> rects;
    for (std::size_t i = 0; i + 3 < numbers.size(); i += 4)
      if (numbers[i + 2] > 0 && numbers[i + 3] > 0)
        rects.push_back({numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]});
    // The limit is 4 * 2048 = 8192 numbers: 2048 rectangles are kept as they are, while 2049 give
    // 8196 numbers and are replaced by the one box around them all. The count is taken before
    // empty rectangles are dropped.
    if (numbers.size() > static_cast<std::size_t>(kMostNumbers)) {
      cairo_region_t* all = cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
      cairo_rectangle_int_t box;
      cairo_region_get_extents(all, &box);
      cairo_region_destroy(all);
      rects.assign(1, box);
    }
    w->drawn = std::move(rects);
    w->owner->apply_cut(*w);
  }

  static void on_realize_click_through(GtkWidget* win, gpointer) {
    // An empty input region lets clicks through to whatever lies beneath; what the window shows is
    // not affected.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(win, empty);
    cairo_region_destroy(empty);
  }

  // App windows stay on the app's pages: navigation elsewhere is refused.
  // A foreign window shows in its top frame only pages of its hosts (checked on the main resource's answer, after
  // any redirects; frames inside the page are the page's own affair) and opens no new windows.
  // Its navigation handler sees every navigation first (redirects come as navigations of their own).
  static gboolean foreign_policy(const Win& w, WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
    // Returning FALSE leaves the decision to WebKit, which lets it go on; TRUE says it has been
    // made here. Whatever none of the branches lets through falls to the ignore at the end, so
    // without an on_new_window rule a new window is refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* a =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
      if (w.on_new_window && w.on_new_window(uri ? uri : "")) return FALSE;  // on to the "create" signal
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // Without a navigation handler the load may start; the host is judged later, when the answer
      // comes in.
      if (!w.on_navigation) return FALSE;
      WebKitNavigationAction* a =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
      if (w.on_navigation(uri ? uri : "")) return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
      // Pictures, scripts and frames inside the page pass here; only the document of the top frame
      // is held to the rules below.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(r));
      // When this rule is given it replaces the list of hosts and does not add to it.
      if (w.allowed_page) {
        if (w.allowed_page(uri ? uri : "")) return FALSE;
        webkit_policy_decision_ignore(d);
        return TRUE;
      }
      const std::string host = http_host(uri);
      if (!host.empty() && std::find(w.hosts.begin(), w.hosts.end(), host) != w.hosts.end()) return FALSE;
    }
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer data) {
    Win* w = static_cast<Win*>(data);
    if (w->foreign) return foreign_policy(*w, d, type);
    // A window on a registered scheme is neither foreign nor app, so WebKit's default applies to
    // it. In app windows only navigations are judged; other decisions go to the default.
    if (!w->app || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    WebKitURIRequest* r = webkit_navigation_action_get_request(a);
    if (!is_app_uri(webkit_uri_request_get_uri(r))) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    Win* w = static_cast<Win*>(data);
    WebKitShell* s = w->owner;
    JSCContext* ctx = jsc_value_get_context(value);
    // The answer may come long after this callback has returned, so the reply and the script
    // context are kept alive until the posted job has used and released them. That job has to run
    // exactly once for each message.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    // The one reply, sent on the main thread whatever thread answers.
    Responder responder([s, reply, ctx](bool ok, std::string text) {
      s->post([reply, ctx, text = reply_text(ok, text)] {
        GBytes* b = g_bytes_new(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
        g_bytes_unref(b);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      });
    });
    // Checked for each message, because the view may show another document than the one it started
    // with. From here on the function returns TRUE on each path: the message is handled, and
    // success or refusal travels in the reply.
    if (!w->bridge || !is_app_uri(webkit_web_view_get_uri(w->view)) || !jsc_value_is_string(value)) {
      responder.reject("not allowed in this window");
      return TRUE;
    }
    gchar* raw = jsc_value_to_string(value);
    PostedCall call;
    const bool parsed = parse_posted_call(raw, call);
    g_free(raw);
    if (!parsed) {
      responder.reject("bad call");
      return TRUE;
    }
    InvokeMessage m;
    m.name = std::move(call.name);
    if (call.bytes)
      m.payload = std::string();
    else
      m.payload = std::move(call.args);
    // The label comes from the window the signal belongs to, not from what the page posted.
    m.label = w->label;
    m.responder = std::move(responder);
    // A false return means that nobody took the command. The responder in m is then used for the
    // rejection, so a handler that returns false must not have moved it out.
    if (!s->invoke_ || !s->invoke_(m)) m.responder.reject("Command " + m.name + " not found");
    return TRUE;
  }

  static void respond(WebKitURISchemeRequest* req, const SchemeResponse& r) {
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : r.headers) {
      // The content type goes both into the response's own field and into the header list; its
      // name is matched without regard to case.
      if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) webkit_uri_scheme_response_set_content_type(resp, v.c_str());
      soup_message_headers_append(h, k.c_str(), v.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
    // The request is finished before the local references to the response and the stream are given
    // up.
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
  }

  static std::string label_of(WebKitURISchemeRequest* req) {
    WebKitWebView* v = webkit_uri_scheme_request_get_web_view(req);
    // The label stays empty for a request without a view and for a view that carries no Win.
    if (!v) return {};
    auto* w = static_cast<Win*>(g_object_get_data(G_OBJECT(v), "qv-win"));
    return w ? w->label : std::string();
  }

  static void on_app_scheme(WebKitURISchemeRequest* req, gpointer data) {
    auto* s = static_cast<WebKitShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(req);
    SchemeResponse r;
    std::optional<PageFile> f;
    if (std::string_view(webkit_uri_scheme_request_get_uri(req)).starts_with("quorvel://app/"))
      f = s->pages_(path ? path : "/");
    if (!f) {
      r.status = 404;
      r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
      r.body = "not found";
    } else {
      r.headers = {{"Content-Type", f->type}, {"Cache-Control", "no-cache"}};
      if (!f->csp.empty()) r.headers.emplace_back("Content-Security-Policy", f->csp);
      r.body = std::move(f->bytes);
    }
    respond(req, r);
  }

  static void on_custom_scheme(WebKitURISchemeRequest* req, gpointer data) {
    auto* e = static_cast<SchemeEntry*>(data);
    SchemeRequest sr;
    const char* path = webkit_uri_scheme_request_get_path(req);
    sr.path = path ? path : "";
    if (GUri* u = g_uri_parse(webkit_uri_scheme_request_get_uri(req), G_URI_FLAGS_NONE, nullptr)) {
      // query stays empty when the address has none or cannot be parsed.
      if (const char* q = g_uri_get_query(u)) sr.query = q;
      g_uri_unref(u);
    }
    sr.label = label_of(req);
    // The handler may answer after this callback has returned, so the request is held until the
    // answer has been sent.
    g_object_ref(req);
    WebKitShell* s = e->self;
    // The first answer wins, whichever thread it comes from. A second one would finish the request
    // again and release a reference that is no longer held.
    auto once = std::make_shared<std::atomic<bool>>(false);
    e->handler(std::move(sr), [s, req, once](SchemeResponse r) {
      if (once->exchange(true)) return;
      s->post([req, r = std::move(r)] {
        respond(req, r);
        g_object_unref(req);
      });
    });
  }

  PageSource pages_;
  bool gpu_off_ = false;  // hardware acceleration never (the safe mode)
  // The GL is a software renderer: opaque windows draw without hardware acceleration. Transparent ones stay
  // composited, because WebKitGTK's unaccelerated painting does not clear what a transparent page took away.
  bool software_gl_ = false;
  std::function<void(void*)> on_chooser_;  // set at construction, called on the main thread
  // Set at construction and not changed afterwards, so other threads compare with it without a
  // lock.
  std::thread::id main_thread_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* outside_context_ = nullptr;  // made with the first window on a foreign page
  std::map<std::string, WebKitWebContext*> folder_contexts_;  // by data folder, made with the first window of each
  std::filesystem::path outside_data_dir_;
  std::vector<std::pair<std::filesystem::path, std::string>> test_certificates_;  // WebKitOptions::test_certificates
  // std::map keeps the windows in label order, which is the order in which emit_all reaches them.
  std::map<std::string, std::unique_ptr<Win>, std::less<>> wins_;
  // The labels of wins_, for readers on other threads.
  base::Mutex labels_m_;
  std::vector<std::string> labels_ QV_GUARDED_BY(labels_m_);
  std::vector<std::unique_ptr<SchemeEntry>> schemes_;
  std::vector<std::string> scheme_names_;  // of schemes_; touched on the main thread only
  InvokeHandler invoke_;
  std::function<void(const std::string&)> close_;
  std::atomic<bool> composited_{true};  // a compositing manager blends the windows; written on the main thread
  gulong composited_signal_ = 0;         // the screen's "composited-changed" handler
  // Set only while run is in its loop, and touched on the main thread.
  GMainLoop* loop_ = nullptr;
  std::atomic<int> exit_code_{0};
  // True from an exit until run has taken notice of it. on_delete reads it to leave the window in
  // place while the program ends.
  std::atomic<bool> exiting_{false};
};

}  // namespace

// Returns null when GTK cannot open a display. GTK has to be started before the constructor, which
// asks for the default screen and creates web contexts.
std::unique_ptr<Shell> make_webkit_shell(PageSource pages, const WebKitOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  auto s = std::make_unique<WebKitShell>(std::move(pages), options);
  return s;
}

}  // namespace shell
