/*
 * Runs blocking HTTP exchanges over one libcurl handle that each client keeps. Each sending method
 * fills a fresh Transfer, picks a body callback and calls perform(), which sets the options, runs
 * the exchange and returns an error text or "". Meanwhile on_header() keeps the head of the latest
 * answer, and the file and piece callbacks depend on it being there before the first body byte. A
 * callback stops the exchange through its return value and leaves the reason in the Transfer for
 * afterwards. Nothing here locks the handle, so a client must not run two exchanges at once.
 */
#include "http/client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <optional>
#include <mutex>
#include <system_error>

#include "text/text.h"

namespace http {

// Owns the libcurl handle. The pointer is still null when curl_easy_init() has failed in make(),
// so the destructor checks it.
struct Client::Impl {
  CURL* curl = nullptr;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

namespace {

// Clients may be made on several threads at once; call_once lets one of them initialise libcurl
// while the others wait until it is done.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Transfer {
  // the answer's head; a new status line (a redirect, an interim answer) starts it afresh
  long status = 0;
  // Set by the blank line that ends a head. send() and send_pieces() use it to tell a failure
  // within the body from one before the answer was known.
  bool head_done = false;
  std::vector<Header> headers;

  // send(): the body in memory, up to the cap
  std::string* body = nullptr;
  // Stays 0 in warm_up(), where no body is wanted.
  std::uint64_t max_body = 0;
  bool over_cap = false;

  // download(): the body streamed into a file
  const std::filesystem::path* file = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t max_bytes = UINT64_MAX;
  // Stays -1 until the first body byte of a 2xx answer, so an error answer leaves an existing file
  // untouched. download() closes it.
  int fd = -1;
  // Counts the bytes of this exchange alone; the `offset` bytes already in the file are not in it,
  // and max_bytes is compared with this count.
  std::uint64_t written = 0;
  bool resumed = false;
  std::string file_error;  // why writing the file failed

  // send_pieces(): the body handed on as it arrives
  const PieceSink* sink = nullptr;
  std::optional<std::uint64_t> announced;  // read from the final head at the first piece
  std::string sink_error;

  const std::atomic<bool>* cancel = nullptr;
  bool connect_only = false;  // warm_up(): stop once connected, before the request
  bool connected = false;     // warm_up(): the connection was made
  CURLcode rc = CURLE_OK;
  std::string final_url;
};

// Failures that can happen while a body is read, after the answer's head came.
bool body_failure(CURLcode rc) {
  // CURLE_WRITE_ERROR is here because that is what libcurl reports when on_body() stops at the
  // cap. A timeout or a receive error can also come before the head, so the code alone does not
  // prove that an answer came.
  return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_OPERATION_TIMEDOUT ||
         rc == CURLE_WRITE_ERROR || rc == CURLE_BAD_CONTENT_ENCODING;
}

// libcurl hands over one whole header line per call, without a terminating zero. Returning
// anything but the byte count would fail the transfer, so lines that make no sense here are passed
// over.
std::size_t on_header(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * n;
  std::string_view line(p, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers.clear();
    t->head_done = false;
    const std::size_t sp = line.find(' ');
    t->status = 0;
    // "HTTP/1.1 404 Not Found" gives 404: reading starts after the first blank and ends at the
    // first non-digit. A line without a blank leaves the status at 0.
    for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      t->status = t->status * 10 + (line[i] - '0');
    }
    return bytes;
  }
  const std::string_view trimmed = trim_ows(line);
  if (trimmed.empty()) {
    t->head_done = true;
    return bytes;
  }
  // Only the first colon divides the line, so a value may hold more of them.
  const std::size_t colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    t->headers.push_back(Header{std::string(trim_ows(trimmed.substr(0, colon))),
                                std::string(trim_ows(trimmed.substr(colon + 1)))});
  }
  return bytes;
}

std::size_t on_body(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * n;
  // A body of exactly max_body bytes still fits. With a cap of 10 and 8 bytes held, a piece of 3
  // stops the transfer and none of it is added.
  if (t->body->size() + bytes > t->max_body) {
    t->over_cap = true;
    return 0;  // stops the transfer
  }
  t->body->append(p, bytes);
  return bytes;
}

// Opens the download's file for the answer that has begun: after the first `offset` bytes for a 206, from the start
// for any other 2xx.
bool open_file(Transfer* t) {
  const Header* range = nullptr;
  for (const Header& h : t->headers) {
    if (text::ascii_iequals(h.name, "Content-Range")) range = &h;
  }
  // A 206 to a request from offset 0 is written like a whole file, so it does not count as
  // resumed.
  t->resumed = t->status == 206 && t->offset > 0;
  if (t->status == 206) {
    // The range must start where the file ends; any other piece would corrupt it.
    const std::string want = "bytes " + std::to_string(t->offset) + "-";
    // The dash belongs to the comparison: for offset 100, "bytes 100-" matches and "bytes 1000-"
    // does not.
    if (range == nullptr || range->value.rfind(want, 0) != 0) {
      t->file_error = "the server answered another range than bytes " + std::to_string(t->offset) + "-";
      return false;
    }
  }
  // When the server ignores the range and answers 200 with the whole content, O_TRUNC drops the
  // old bytes, so the new ones are not written over a longer file.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (t->resumed ? 0 : O_TRUNC);
  t->fd = ::open(t->file->c_str(), flags, 0644);
  if (t->fd < 0) {
    t->file_error = "cannot write " + t->file->string() + ": " + std::generic_category().message(errno);
    return false;
  }
  // Anything behind the offset is cut off before the new bytes follow. The file must already hold
  // `offset` bytes, since ftruncate() fills a shorter one up with zeros. If this fails the
  // descriptor stays open, and download() closes it.
  if (t->resumed && (::ftruncate(t->fd, static_cast<off_t>(t->offset)) != 0 ||
                     ::lseek(t->fd, static_cast<off_t>(t->offset), SEEK_SET) < 0)) {
    t->file_error = "cannot write " + t->file->string() + ": " + std::generic_category().message(errno);
    return false;
  }
  return true;
}

std::size_t on_file_body(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * n;
  if (t->status < 200 || t->status > 299) return bytes;  // another status: read and dropped
  // Opening waits for the first body byte because only then are the status and Content-Range of
  // the final answer known.
  if (t->fd < 0 && !open_file(t)) return 0;
  if (t->written + bytes > t->max_bytes) {
    t->over_cap = true;
    return 0;
  }
  std::size_t off = 0;
  // write() may take fewer bytes than it was given, or be interrupted by a signal before it takes
  // any, so the loop goes on until the piece is written whole.
  while (off < bytes) {
    const ssize_t w = ::write(t->fd, p + off, bytes - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      t->file_error = "cannot write " + t->file->string() + ": " + std::generic_category().message(errno);
      return 0;
    }
    off += static_cast<std::size_t>(w);
  }
  t->written += bytes;
  return bytes;
}

// The first Content-Length decides. 0 stands for a missing, empty or malformed length as well as
// for a real zero, so a caller cannot tell these apart.
std::uint64_t announced_length(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "Content-Length")) continue;
    std::uint64_t n = 0;
    for (char c : h.value) {
      // The limit is checked before the multiplication: any n that passes leaves room for n * 10 +
      // 9 in 64 bits.
      if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return 0;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return h.value.empty() ? 0 : n;
  }
  return 0;
}

// Passes the body on in slices of at most kPieceBytes; a delivery of two and a half times that
// size makes three sink calls. The slices point into libcurl's buffer and hold only during the
// call. An answer without a body never reaches the sink.
std::size_t on_piece_body(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * n;
  if (t->status < 200 || t->status > 299) return bytes;  // another status: read and dropped
  if (!t->announced) t->announced = announced_length(t->headers);
  for (std::size_t off = 0; off < bytes; off += kPieceBytes) {
    const std::size_t len = std::min(kPieceBytes, bytes - off);
    base::Status s = (*t->sink)(std::span<const char>(p + off, len), *t->announced);
    // The sink's own message is kept, because libcurl would report no more than a write error.
    if (!s) {
      t->sink_error = s.error().text();
      return 0;
    }
  }
  return bytes;
}

// libcurl calls this also while no data flows, so a cancel is noticed on a stalled connection. A
// result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

// Called once the connection is made and before the request goes out: a warm-up stops here.
int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->connect_only) return CURL_PREREQFUNC_OK;
  // The abort makes perform() return an error text even though all went well; this flag is how
  // warm_up() knows better.
  t->connected = true;
  return CURL_PREREQFUNC_ABORT;
}

// Adds the extra trust anchors to the system's.
CURLcode add_trust_anchors(CURL*, void* ssl_ctx, void* file) {
  // The certificates go into the store of the connection's own TLS context, next to those already
  // there. A file that cannot be loaded fails the connection instead of being passed over.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // curl_slist_append() copies the line and returns null when memory runs out, leaving the old
    // list valid. `list` therefore changes only on success, and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// Whether a header name or value could end the header line early or smuggle a second one: CR, LF and the other
// control characters (a tab is allowed inside a value, as HTTP allows it).
bool bad_header(const Header& h) {
  // The bytes are compared as unsigned: as signed chars, those from 0x80 up would be negative,
  // fall below 0x20 and make every UTF-8 value bad.
  for (const unsigned char c : h.name) {
    if (c < 0x20 || c == 0x7F || c == ':') return true;
  }
  for (const unsigned char c : h.value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// libcurl's own sockets are inherited by child programs; these are closed on exec.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  // The flag is given at creation, so no other thread can start a program between making the
  // socket and marking it.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Sets up and runs one exchange; the error text of a transport failure, or "" when an answer came.
std::string perform(CURL* curl, const Options& o, const Request& req, Transfer& t, curl_write_callback write) {
  // The handle still holds the options of the previous exchange, with pointers to a Transfer and a
  // header list that are gone. The reset drops them but keeps live connections for reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_cloexec_socket);
  char errbuf[CURL_ERROR_SIZE] = {0};
  Slist headers;
  bool has_type = false;
  for (const Header& h : req.headers) {
    // the text names neither the header nor its value: values can be secrets
    if (bad_header(h)) return "a request header holds a control character";
  }
  for (const Header& h : req.headers) {
    if (text::ascii_iequals(h.name, "Content-Type")) has_type = true;
    // "Name;" is libcurl's form of a header with an empty value ("Name:" would remove the header)
    if (!headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return "out of memory";
  }
  if (!headers.add("Expect:")) return "out of memory";  // no "100-continue" round trip before a body
  // POST and PUT count as having a body even when it is empty, so that a length of 0 is sent with
  // them.
  const bool with_body = !req.body.empty() || req.method == "POST" || req.method == "PUT";
  // Without this line libcurl would label the body as form data, a type the caller never gave.
  if (with_body && !has_type && !headers.add("Content-Type:")) return "out of memory";

  const char* protocols = o.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are held to the same protocols, so an https_only request cannot be led on to plain
  // http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  if (!o.env_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");  // "" turns proxies off, the environment's too
  // libcurl reads 0 as "use the default" here and as "no limit" for the whole transfer below.
  // Raising the value to at least 1 ms makes a time budget that is used up fail at once instead of
  // waiting long.
  if (o.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, o.connect_timeout->count())));
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.ca_file.empty()) {
    // The callback needs a TLS backend that supports it. Where libcurl refuses the option, the
    // file is given as CURLOPT_CAINFO, which takes the place of the default bundle instead of
    // adding to it.
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_trust_anchors) == CURLE_OK) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<char*>(o.ca_file.c_str()));
    } else {
      curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file.c_str());
    }
  }
  const auto limit = req.timeout.value_or(o.timeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, limit.count())));
  // Keeps libcurl from using signals for its timeouts, which would not work in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!o.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // A flag the caller put into the Transfer, as warm_up() may do, goes before the client's own.
  if (t.cancel == nullptr) t.cancel = o.cancel;
  if (t.connect_only) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  }
  if (t.cancel != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  if (req.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // POST needs no custom name, because setting CURLOPT_POSTFIELDS already makes the request a
    // POST. For other methods this replaces the word in the request line.
    if (req.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (with_body) {
      // With the size given, libcurl does not look for a terminating zero, so a body may hold zero
      // bytes. The body is not copied and must live until the transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    }
  }
  if (t.sink != nullptr) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceBytes));
  if (t.file != nullptr && t.offset > 0) {
    // An offset of 500 asks for "500-", everything from byte 500 to the end.
    const std::string range = std::to_string(t.offset) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  }
  const CURLcode rc = curl_easy_perform(curl);
  // errbuf ends with this function while the handle lives on, so libcurl must not keep its
  // address.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  t.rc = rc;
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    t.final_url = effective;
  }
  // An empty text means only that an answer came whole; its status may still be 404 or 500.
  if (rc == CURLE_OK) return {};
  // The callbacks' own reasons come first: libcurl knows just that a write failed, not that a disk
  // is full or what the sink said.
  if (!t.file_error.empty()) return t.file_error;
  if (!t.sink_error.empty()) return t.sink_error;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return "the request was cancelled";
  return errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
}

}  // namespace

const std::string* Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (text::ascii_iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

base::Result<Client> Client::make(Options options) {
  global_init_once();
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return base::Error("http client");
  return Client(std::move(options), std::move(impl));
}

Client::Client(Options options, std::unique_ptr<Impl> impl) : options_(std::move(options)), impl_(std::move(impl)) {}
// The moves and the destructor are defined here because Impl is complete only in this file. A
// moved-from client has no handle and may only be assigned to or destroyed.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

base::Result<Response> Client::send(const Request& request) {
  Response r;
  Transfer t;
  t.body = &r.body;
  t.max_body = request.max_body.value_or(options_.max_body);
  const std::string failure = perform(impl_->curl, options_, request, t, &on_body);
  r.status = t.status;
  r.headers = std::move(t.headers);
  r.final_url = std::move(t.final_url);
  if (!failure.empty()) {
    // An answer whose head came whole but whose body broke off, ran over the cap or the time is still an answer:
    // its body is unread. A cancelled request is not.
    const bool cancelled = options_.cancel != nullptr && options_.cancel->load();
    // A 503 whose body times out is returned with its status and an empty body. A 3xx is not: when
    // the next hop of a redirect fails, the head still held is that of the redirect. A status
    // below 200 is only an interim answer.
    if (!t.head_done || t.status < 200 || (t.status >= 300 && t.status <= 399) || cancelled || !body_failure(t.rc)) {
      return base::Error(failure);
    }
    r.body.clear();
    r.body_read = false;
  }
  return r;
}

// Unlike send(), any failure is an error here, even after a good head, since the sink may have had
// part of the body. `head` is filled in both cases, so the caller can still see the status;
// without a complete head it gets an empty Response.
base::Result<Response> Client::send_pieces(const Request& request, const PieceSink& sink, Response* head) {
  Transfer t;
  t.sink = &sink;
  const std::string failure = perform(impl_->curl, options_, request, t, &on_piece_body);
  Response r;
  if (failure.empty() || t.head_done) {
    r.status = t.status;
    r.headers = std::move(t.headers);
  }
  if (head != nullptr) *head = r;
  if (!failure.empty()) return base::Error(failure);
  return r;
}

// An answer outside 2xx is not an error: the result carries its status and the file stays as it
// was. With offset 1000, a 206 of 500 bytes gives written 500 and resumed true; a 200 of 1500
// bytes replaces the file and gives 1500 and false. After a failure the bytes written so far stay
// in the file.
base::Result<Download> Client::download(const Request& request, const std::filesystem::path& file,
                                        std::uint64_t offset, std::uint64_t max_bytes) {
  Transfer t;
  t.file = &file;
  t.offset = offset;
  t.max_bytes = max_bytes;
  std::string failure = perform(impl_->curl, options_, request, t, &on_file_body);
  if (t.over_cap) failure = "the answer is larger than " + std::to_string(max_bytes) + " bytes";
  // A 2xx answer with an empty body still makes (or cuts) the file.
  if (failure.empty() && t.status >= 200 && t.status <= 299 && t.fd < 0 && !open_file(&t)) failure = t.file_error;
  if (t.fd >= 0) {
    // Write errors may show up only when the data is flushed or the file closed, so both results
    // count. The first error is kept, and the descriptor is closed in every case.
    int err = ::fsync(t.fd) == 0 ? 0 : errno;
    if (::close(t.fd) != 0 && err == 0) err = errno;
    if (failure.empty() && err != 0) failure = "cannot write " + file.string() + ": " + std::generic_category().message(err);
  }
  if (!failure.empty()) return base::Error(failure);
  return Download{t.status, t.written, t.resumed};
}

base::Status Client::warm_up(std::string_view url, const std::atomic<bool>* cancel) {
  Transfer t;
  t.connect_only = true;
  t.cancel = cancel;
  std::string ignored;
  t.body = &ignored;
  const Request request{.method = "GET", .url = std::string(url)};
  const std::string failure = perform(impl_->curl, options_, request, t, &on_body);
  // Being connected counts as success although perform() reports an abort. If the caller's flag
  // was raised meanwhile, the text for a cancelled request is returned instead.
  if (t.connected && !(cancel != nullptr && cancel->load())) return {};
  if (failure.empty()) return base::Error("the connection was not made ahead");
  return base::Error(failure);
}

// Gives the host without port or user name, and "" when the URL cannot be parsed. One without a
// scheme fails too, because no flag allows libcurl to guess it.
std::string url_host(std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
  }
  curl_free(part);
  curl_url_cleanup(u);
  return host;
}

base::Result<UrlParts> parse_url(std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return base::Error("out of memory");
  const CURLUcode set = curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0);
  if (set != CURLUE_OK) {
    curl_url_cleanup(u);
    return base::Error(curl_url_strerror(set));
  }
  UrlParts parts;
  // A part that cannot be read leaves its field empty. libcurl allocates each part, so it is freed
  // on both paths; curl_free() accepts null.
  const auto get = [u](CURLUPart which, std::string& into) {
    char* part = nullptr;
    if (curl_url_get(u, which, &part, 0) == CURLUE_OK && part != nullptr) into = part;
    curl_free(part);
  };
  get(CURLUPART_SCHEME, parts.scheme);
  get(CURLUPART_HOST, parts.host);
  curl_url_cleanup(u);
  return parts;
}

// The views point at string literals and so stay valid for good. A status not listed, such as 299,
// gives an empty view.
std::string_view reason_phrase(long status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace http
