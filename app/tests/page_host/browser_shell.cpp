/*
 * Serves the pages of labelled windows over HTTP on a loopback port and carries their calls and
 * events over WebSockets. create_window issues a random token that forms part of a window's
 * address, and the connection threads map that token back to the label on each request. Calls read
 * from a socket are queued with post and executed on the thread inside run, while replies and
 * events leave through the window's Session. One mutex guards the windows, tokens and call log,
 * another guards the task queue, and each Session has its own write lock.
 */
#include "browser_shell.h"

#include <openssl/rand.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "webview/bridge.h"

namespace page_host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Turns 16 bytes into 32 lower-case hex digits, high half first, so byte 0xAF becomes "af". The
// result holds no slash and therefore fits in one path segment, which the parsing in serve relies
// on.
std::string random_token() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

// The sending side of one window's socket, shared by the connection thread and whichever threads
// send events or replies. ws does not own the stream: it points at a local variable in serve,
// which clears it before that variable dies.
struct Session {
  std::mutex write_m;
  websocket::stream<tcp::socket>* ws = nullptr;
  bool open = true;
  // Text is dropped silently when no stream is attached or the session has ended. The lock keeps
  // writes one at a time, since a Beast stream must not have two writes in progress.
  void send(const std::string& text) {
    std::lock_guard lock(write_m);
    if (!open || !ws) return;
    beast::error_code ec;
    ws->text(true);
    ws->write(asio::buffer(text), ec);
    if (ec) open = false;
  }
};

struct Window {
  // page is either a path below the window's own address or, for a foreign window, a complete URL.
  std::string label, page, title, token, init_script;
  bool foreign = false;  // an http(s) page of another origin, opened by the test itself
  bool used = false;  // the token opened its one WebSocket
  // Null until the page's WebSocket upgrade is accepted, so a window can exist without being
  // reachable by events.
  std::shared_ptr<Session> session;
};

class Impl final : public BrowserShell {
 public:
  explicit Impl(shell::PageSource pages) : pages_(std::move(pages)), acceptor_(io_) {
    // Port 0 lets the system choose a free port; the number actually bound is read back after
    // listen.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // Started last, when the acceptor is listening and every member has been initialised, because
    // the new thread uses them at once.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~Impl() override {
    beast::error_code ec;
    acceptor_.close(ec);
    // accept_loop returns only when accept reports an error, and the join waits for that return.
    accept_thread_.join();
  }

  std::string origin() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string page_address(const std::string& label) override {
    std::lock_guard lock(m_);
    auto it = wins_.find(label);
    if (it == wins_.end()) return {};
    if (it->second.foreign) return it->second.page;
    return origin() + "/w/" + it->second.token + "/" + it->second.page;
  }
  // Windows served from here give nullopt just like unknown labels, because their init script is
  // delivered as part of the bridge script instead.
  std::optional<std::string> foreign_start_script(const std::string& label) override {
    std::lock_guard lock(m_);
    auto it = wins_.find(label);
    if (it == wins_.end() || !it->second.foreign) return std::nullopt;
    return it->second.init_script;
  }
  std::vector<std::string> window_calls() override {
    std::lock_guard lock(m_);
    return calls_;
  }

  // invoke_ is read without a lock on the thread in run, so set it before run starts or from a
  // task on that thread.
  void set_invoke_handler(shell::InvokeHandler h) override { invoke_ = std::move(h); }
  void set_close_handler(std::function<void(const std::string&)> h) override { close_ = std::move(h); }
  void register_scheme(std::string, shell::SchemeHandler) override {}

  base::Status create_window(const shell::WindowOptions& o) override {
    std::lock_guard lock(m_);
    if (wins_.count(o.label)) return base::Error("a window with this label exists", o.label);
    // Aggregate initialisation: the values must stay in the order in which Window declares its
    // fields.
    Window w{o.label, o.page, o.title, random_token(), o.init_script};
    w.foreign = o.page.starts_with("http://") || o.page.starts_with("https://");
    // A foreign window's token is never registered, so no request to this server can resolve to
    // that window.
    if (!w.foreign) tokens_[w.token] = o.label;
    wins_[o.label] = std::move(w);
    return {};
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(m_);
    return wins_.count(std::string(label)) != 0;
  }
  std::vector<std::string> labels() override {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto& [label, _] : wins_) out.push_back(label);
    return out;
  }
  base::Status destroy(std::string_view label) override {
    std::lock_guard lock(m_);
    // Logged before the lookup, so the log also shows attempts on labels that do not exist.
    calls_.push_back("destroy " + std::string(label));
    auto it = wins_.find(std::string(label));
    if (it == wins_.end()) return base::Error("window not found", std::string(label));
    // The token is read through the iterator, so this has to come before the window is erased.
    tokens_.erase(it->second.token);
    wins_.erase(it);
    return {};
  }
  base::Status set_title(std::string_view label, std::string_view title) override {
    std::lock_guard lock(m_);
    auto it = wins_.find(std::string(label));
    if (it == wins_.end()) return base::Error("window not found", std::string(label));
    it->second.title = title;
    return {};
  }
  // Operations with no effect in this host still check the label, so callers get the error for an
  // unknown window.
  base::Status show(std::string_view l) override { return known(l); }
  base::Status hide(std::string_view l) override { return known(l); }
  base::Status place(std::string_view l, int, int, int, int) override { return known(l); }
  base::Status set_capture_excluded(std::string_view l, bool) override { return known(l); }
  base::Status focus(std::string_view l) override { return recorded("focus", l); }
  base::Status unminimize(std::string_view l) override { return recorded("unminimize", l); }
  base::Status set_fullscreen(std::string_view l, bool) override { return known(l); }
  base::Result<bool> is_fullscreen(std::string_view l) override {
    if (auto s = known(l); !s) return s.error();
    return false;
  }
  base::Result<bool> is_focused(std::string_view l) override {
    if (auto s = known(l); !s) return s.error();
    return false;
  }
  base::Result<std::uint64_t> native_window(std::string_view l) override {
    return base::Error("no native window in the browser host", std::string(l));
  }

  // False means only that the event name was invalid; true does not promise that any window
  // received it. The session pointers are collected under m_ but sent to after its release, so a
  // slow socket does not hold up the window map.
  bool emit_all(std::string_view name, const json::Value& payload) override {
    if (!shell::valid_event_name(name)) return false;
    const std::string msg = event_message(name, payload);
    for (auto& s : sessions([](const Window& w) { return shell::label_has_access(w.label); })) s->send(msg);
    return true;
  }
  bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) override {
    if (!shell::valid_event_name(name)) return false;
    const std::string msg = event_message(name, payload);
    for (auto& s : sessions([&](const Window& w) { return w.label == label && shell::label_has_access(w.label); }))
      s->send(msg);
    return true;
  }
  capture::WindowView window(std::string_view label) override {
    capture::WindowView v;
    v.found = exists(label);
    if (v.found) {
      v.visible = true;
      v.minimized = false;
    }
    return v;
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(q_m_);
      queue_.push_back(std::move(fn));
    }
    q_cv_.notify_one();
  }
  // Stopping is itself a queued task: work posted earlier still runs first, and an exit posted
  // before run starts is not lost when run sets running_ to true. Tasks queued behind it are not
  // executed by that run.
  void exit(int code) override {
    post([this, code] {
      exit_code_ = code;
      running_ = false;
    });
  }
  int run() override {
    running_ = true;
    while (running_) {
      std::function<void()> fn;
      {
        std::unique_lock lock(q_m_);
        q_cv_.wait(lock, [&] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called with the queue unlocked, so a task may itself call post or exit.
      fn();
    }
    return exit_code_;
  }

 private:
  base::Status recorded(std::string_view what, std::string_view l) {
    {
      // The inner scope must end before known is called: known locks m_ again through exists, and
      // std::mutex is not recursive.
      std::lock_guard lock(m_);
      calls_.push_back(std::string(what) + " " + std::string(l));
    }
    return known(l);
  }
  base::Status known(std::string_view l) {
    if (!exists(l)) return base::Error("window not found", std::string(l));
    return {};
  }

  // An event named "x" with payload 1 becomes {"ev":"x","p":1}. The page script tells events from
  // replies by the presence of "ev".
  static std::string event_message(std::string_view name, const json::Value& payload) {
    return json::to_string(json::Object{{"ev", std::string(name)}, {"p", payload}});
  }

  template <class Pred>
  std::vector<std::shared_ptr<Session>> sessions(Pred pred) {
    // The predicate runs while m_ is held, so it must not call a method that locks m_.
    std::lock_guard lock(m_);
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [_, w] : wins_)
      if (w.session && pred(w)) out.push_back(w.session);
    return out;
  }

  void accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket sock(io_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      std::thread([this, s = std::move(sock)]() mutable { serve(std::move(s)); }).detach();
    }
  }

  // The bridge of one window: the shared script over a WebSocket transport.
  std::string bridge_js(const std::string& token, const std::string& init) {
    // A JavaScript expression yielding a function from text to a promise. Each call gets an id,
    // starting at 1, under which its resolver waits for the reply. Calls made before the socket
    // opens are queued and sent in order on open; when it closes, all waiting promises are
    // resolved with a failure text so that none hangs.
    const std::string transport = R"JS((() => {
    const ws = new WebSocket('ws://' + location.host + '/w/TOKEN/ws');
    const waiting = new Map();
    const queued = [];
    let next = 1;
    ws.onopen = () => { for (const m of queued.splice(0)) ws.send(m); };
    ws.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.ev !== undefined) { window.__qvEmit(m.ev, m.p); return; }
      const w = waiting.get(m.id);
      if (w) { waiting.delete(m.id); w(m.r); }
    };
    ws.onclose = () => { for (const w of waiting.values()) w('0the connection to the program closed'); waiting.clear(); };
    return (text) => new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      const m = JSON.stringify({ id, m: text });
      if (ws.readyState === 1) ws.send(m); else queued.push(m);
    });
  })())JS";
    std::string t = transport;
    t.replace(t.find("TOKEN"), 5, token);
    std::string js = shell::bridge_script(t, "true");
    // The init script follows the bridge, so the bridge code has already run when it starts.
    if (!init.empty()) js += "\n" + init + "\n";
    return js;
  }

  void serve(tcp::socket sock) {
    beast::error_code ec;
    // Kept outside the loop because a read may take in bytes of the next request on the same
    // connection.
    beast::flat_buffer buf;
    for (;;) {
      // A parser handles a single message, so each request needs a new one. Exceeding either limit
      // sets ec and ends the connection.
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(64 * 1024);
      http::read(sock, buf, parser, ec);
      if (ec) return;
      auto req = parser.release();
      const std::string target(req.target());
      // /w/<token>/<path>
      std::string token, path;
      if (target.starts_with("/w/")) {
        // "/w/ab12/css/a.css?v=1" has its next slash at index 7, giving token "ab12" and path
        // "css/a.css". A target of another shape leaves the token empty, and no label is found.
        const auto slash = target.find('/', 3);
        if (slash != std::string::npos) {
          token = target.substr(3, slash - 3);
          path = target.substr(slash + 1);
          if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);
        }
      }
      std::string label;
      {
        std::lock_guard lock(m_);
        auto it = tokens_.find(token);
        if (it != tokens_.end() && wins_.count(it->second)) label = it->second;
      }
      if (websocket::is_upgrade(req)) {
        // Browsers send the page's origin with an upgrade, so a page from elsewhere is refused
        // even with a valid token.
        if (path != "ws" || label.empty() || req[http::field::origin] != origin()) return reply(sock, req, 403, "refused");
        std::shared_ptr<Session> session;
        {
          std::lock_guard lock(m_);
          Window& w = wins_[label];
          // Testing and setting used under one lock lets only one of two simultaneous upgrades
          // through. The flag is not reset when the socket closes.
          if (w.used) return reply(sock, req, 403, "refused");
          w.used = true;
          session = w.session = std::make_shared<Session>();
        }
        websocket::stream<tcp::socket> ws(std::move(sock));
        ws.read_message_max(1 << 20);
        ws.accept(req, ec);
        if (ec) return;
        // Set only after the handshake, because no text frame may precede it; until then send
        // drops its text.
        session->ws = &ws;
        ws_loop(ws, *session, label);
        // Waits for a write in progress, then detaches the stream. ws is destroyed after this
        // block's lock is released, when send can no longer reach it.
        std::lock_guard lock(session->write_m);
        session->open = false;
        session->ws = nullptr;
        return;
      }
      if (label.empty()) {
        reply(sock, req, 404, "not found");
        continue;
      }
      if (path == "__qv_bridge.js") {
        std::string init;
        {
          std::lock_guard lock(m_);
          init = wins_[label].init_script;
        }
        if (!shell::label_has_access(label)) init.clear();
        // A window without access still gets status 200, but with an empty script, so the inserted
        // tag loads without an error.
        reply(sock, req, 200, shell::label_has_access(label) ? bridge_js(token, init) : "", "text/javascript");
        continue;
      }
      auto f = pages_(path.empty() ? "index.html" : path);
      if (!f) {
        reply(sock, req, 404, "not found");
        continue;
      }
      std::string body = std::move(f->bytes);
      if (f->type.starts_with("text/html")) {
        // The bridge comes first, before any of the page's scripts.
        const auto head = body.find("<head>");
        const std::string tag = "<script src=\"__qv_bridge.js\"></script>";
        // "<head>" is 6 characters long, so the tag lands right behind it. Without that exact
        // text, the tag goes at the very start of the body.
        if (head != std::string::npos)
          body.insert(head + 6, tag);
        else
          body.insert(0, tag);
      }
      reply(sock, req, 200, std::move(body), f->type, f->csp);
    }
  }

  // Reads until the socket fails or closes. An envelope without a usable id and text is skipped,
  // since there is no id to answer; a bad call inside a valid envelope is answered with a failure.
  void ws_loop(websocket::stream<tcp::socket>& ws, Session& session, const std::string& label) {
    for (;;) {
      beast::flat_buffer b;
      beast::error_code ec;
      ws.read(b, ec);
      if (ec) return;
      const std::string text = beast::buffers_to_string(b.data());
      auto env = json::parse(text);
      if (!env || !env->is_object() || !(*env)["id"].is_u64() || !(*env)["m"].is_string()) continue;
      const std::uint64_t id = *(*env)["id"].as_u64();
      shell::PostedCall call;
      const bool ok = shell::parse_posted_call((*env)["m"].str(), call);
      std::weak_ptr<Session> weak;
      {
        std::lock_guard lock(m_);
        weak = wins_[label].session;
      }
      // Holds the session weakly, so a late reply does not prolong its life and is discarded once
      // it is gone.
      auto answer = [weak, id](bool good, std::string reply) {
        if (auto s = weak.lock())
          s->send(json::to_string(json::Object{{"id", id}, {"r", shell::reply_text(good, reply)}}));
      };
      if (!ok) {
        answer(false, "bad call");
        continue;
      }
      // Handlers run on the thread in run, not here. The call, label and answer are held by value
      // because this loop moves on before the task executes.
      post([this, call = std::move(call), label, answer] {
        shell::InvokeMessage m;
        m.name = call.name;
        if (call.bytes)
          m.payload = std::string();
        else
          m.payload = call.args;
        m.label = label;
        m.responder = shell::Responder(answer);
        if (!shell::label_has_access(label)) {
          m.responder.reject("not allowed in this window");
          return;
        }
        // A missing handler and one that returns false are treated alike, so the page's promise
        // gets a rejection.
        if (!invoke_ || !invoke_(m)) m.responder.reject("Command " + m.name + " not found");
      });
    }
    (void)session;
  }

  template <class Req>
  void reply(tcp::socket& sock, const Req& req, int status, std::string body, std::string type = "text/plain",
             std::string csp = "") {
    http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    if (!csp.empty()) res.set("Content-Security-Policy", csp);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    // Computes Content-Length from the body, so it must follow the body assignment; a kept-alive
    // client needs that length to find the end of the response.
    res.prepare_payload();
    beast::error_code ec;
    http::write(sock, res, ec);
  }

  shell::PageSource pages_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread accept_thread_;

  std::mutex m_;
  std::map<std::string, Window> wins_;
  // Maps token to label, for windows served from here only.
  std::map<std::string, std::string> tokens_;
  std::vector<std::string> calls_;  // window_calls()
  shell::InvokeHandler invoke_;
  std::function<void(const std::string&)> close_;

  std::mutex q_m_;
  std::condition_variable q_cv_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<BrowserShell> make_browser_shell(shell::PageSource pages) {
  return std::make_unique<Impl>(std::move(pages));
}

}  // namespace page_host
