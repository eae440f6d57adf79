/*
 * Holds the site's address and token rules and the HTTP half of the loopback callback. build_site
 * yields the origin and prefix, site_usable decides whether they can serve at all, and both token
 * checks reuse its prefix test. For a callback, read_callback_request collects bytes from the
 * socket and gives them to parse_callback_request; login_page makes an answer's body, which
 * send_page wraps with page_response and writes. Nothing is kept between calls, and the socket is
 * neither opened nor closed here.
 */
#include "account/site.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "text/text.h"
#include "text_routines/text_routines.h"

#ifndef QV_SITE_ORIGIN
#define QV_SITE_ORIGIN "https://site.tesmir.invalid"
#endif
#ifndef QV_TOKEN_PREFIX
// An empty prefix would match the start of every string; prefix_form_ok refuses it first, so both
// token checks then reject every token.
#define QV_TOKEN_PREFIX ""
#endif

namespace tesmir {

namespace {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) text::append_utf8(out, text::next_char(bytes, pos));
  return out;
}

bool prefix_form_ok(std::string_view p) {
  return p.size() == 4 && p[0] >= 'a' && p[0] <= 'z' && p[1] >= 'a' && p[1] <= 'z' && p[2] >= 'a' && p[2] <= 'z' &&
         p[3] == '_';
}

// The host of an "scheme://host[:port][/...]" address.
std::string_view host_of(std::string_view origin) {
  const std::size_t start = origin.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = origin.substr(start + 3);
  rest = rest.substr(0, rest.find('/'));
  // An IPv6 host keeps its brackets, so its own colons are not taken for the port's. Without a
  // closing bracket, npos + 1 wraps to 0 and the host comes out empty, which site_usable refuses.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

Site build_site(const config::EnvReader& env) {
  Site s{QV_SITE_ORIGIN, QV_TOKEN_PREFIX, {}};
#if QV_ACCOUNT_TEST_OVERRIDE
  if (const char* v = env("QUORVEL_TEST_SITE_ORIGIN"); v && *v) s.origin = v;
  if (const char* v = env("QUORVEL_TEST_TOKEN_PREFIX"); v && *v) s.token_prefix = v;
  if (const char* v = env("QUORVEL_TEST_MAKER_CA"); v && *v) s.ca_file = v;
#else
  (void)env;
#endif
  while (!s.origin.empty() && s.origin.back() == '/') s.origin.pop_back();
  return s;
}

base::Status site_usable(const Site& site) {
  const std::string_view host = host_of(site.origin);
  // The build settings QV_SITE_ORIGIN and QV_TOKEN_PREFIX (README): without either no sign-in can succeed.
  if (host.empty() || host.ends_with(".invalid") || host == "invalid" ||
      !(site.origin.starts_with("https://") || site.origin.starts_with("http://")) ||
      !prefix_form_ok(site.token_prefix))
    return base::Error(std::string(kNoAccountService));
  return {};
}

bool site_token_ok(std::string_view token, std::string_view prefix) {
  if (token.size() < 4 || token.size() > 80 || !prefix_form_ok(prefix) || !token.starts_with(prefix)) return false;
  for (const char c : token)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  return true;
}

bool app_token_ok(std::string_view token, std::string_view prefix) {
  if (token.size() != 52 || !prefix_form_ok(prefix) || !token.starts_with(prefix)) return false;
  for (const char c : token.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0;
  // Counts characters, not bytes: with n = 2, a text of two-byte letters gives 4 bytes. next_char
  // moves pos on, so a text shorter than n ends the loop early.
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) text::append_utf8(out, text::next_char(text, pos));
  return out;
}

std::string percent_decode(std::string_view text) { return tesmir_map::form_decode(text); }

std::optional<CallbackRequest> parse_callback_request(std::string_view bytes) {
  const std::string text = lossy_utf8(bytes);
  if (text.empty()) return std::nullopt;
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Worked on "GET /cb?a=1&b HTTP/1.1": the cut at the first space leaves "/cb?a=1&b HTTP/1.1",
  // the next one "/cb?a=1&b". The path becomes "/cb" and the query a = "1", b = "". A line with no
  // second space is taken to its end.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view target = line.substr(space + 1);
  target = target.substr(0, target.find(' '));

  CallbackRequest r;
  const std::size_t q = target.find('?');
  r.path = std::string(target.substr(0, q));
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // Names and values are decoded after the split, so an encoded "%26" or "%3D" ends up inside a
    // value and does not cut it.
    r.query.insert_or_assign(percent_decode(name), percent_decode(value));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
    // A query ending in "&", such as "a=1&", has one more, empty piece; the loop would stop before
    // it, so its empty name and value are added here.
    if (query.empty()) r.query.insert_or_assign(std::string(), std::string());
  }
  return r;
}

std::optional<CallbackRequest> read_callback_request(int fd, std::chrono::milliseconds timeout) {
  // One deadline covers the whole request, so a client that sends a byte at a time does not
  // stretch it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string buf;
  char chunk[8192];
  // The size is tested before each read, so the buffer can end at up to 16383 + 8192 = 24575
  // bytes; whatever was collected is then parsed, even without a blank line.
  while (buf.find("\r\n\r\n") == std::string::npos && buf.size() <= 16383) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // The peer has ended its side: what came so far is parsed, and an empty buffer gives none.
    if (n == 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  return parse_callback_request(buf);
}

std::string login_page(bool success, std::string_view message) {
  const std::string_view colour = success ? "#7ce38b" : "#ff6b6b";
  const std::string_view headline = success ? "ورود انجام شد" : "ورود انجام نشد";
  std::string html =
      "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>ورود به برنامهٔ تسمیر</title><style>"
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0f1115;"
      "color:#e9ecf1;font-family:Tahoma,system-ui,sans-serif}"
      ".c{width:min(420px,92vw);background:#181b22;border:1px solid #262b35;border-radius:18px;padding:28px 24px;"
      "text-align:center}"
      "h1{font-size:20px;margin:6px 0 10px;color:";
  html += colour;
  html += "}p{color:#a7afbd;line-height:1.9;font-size:14px;margin:0}</style></head><body><div class=\"c\"><h1>";
  html += headline;
  html += "</h1><p>";
  // The messages are this program's own texts; they are escaped all the same.
  for (const char c : message) {
    switch (c) {
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '&': html += "&amp;"; break;
      default: html += c;
    }
  }
  html += "</p></div></body></html>";
  return html;
}

std::string page_response(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void send_page(int fd, std::string_view status, std::string_view body) {
  const std::string bytes = page_response(status, body);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from the offset. MSG_NOSIGNAL
    // turns a closed connection into an error return where SIGPIPE could end the program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace tesmir
