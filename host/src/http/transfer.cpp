/*
 * Runs one HTTP request on the calling worker thread and passes its head and body to callbacks set
 * from other threads. Each redirect is a fresh libcurl request, made only after the scope has
 * allowed its target. Body bytes wait in bounded pieces until a read takes them, and a streamed
 * upload flows the other way through a queue. One mutex guards this shared state, condition
 * variables block the worker when a buffer is full or a queue empty, and callbacks are called with
 * the mutex released.
 */
#include "http/transfer.h"

#include <algorithm>
#include <cstring>

#include <curl/curl.h>

#include "http/status_text.h"

namespace corvane::http {

namespace {

constexpr const char* kCancelled = "Request cancelled";
constexpr const char* kBodyUnsent = "the request ended before this part of its body was sent";
constexpr long kReceiveBuffer = 512L * 1024;
constexpr long kSendBuffer = 2L * 1024 * 1024;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t header_trampoline(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->on_header_line(data, size * count);
}
std::size_t write_trampoline(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->on_body_data(data, size * count);
}
std::size_t read_trampoline(char* to, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->on_body_wanted(to, size * count);
}
// A non-zero result aborts the transfer. libcurl calls this even while no data moves, so a cancel
// also reaches a stalled connection.
int progress_trampoline(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(self)->should_abort() ? 1 : 0;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers the HTTP client sets itself from the request it sends.
bool managed_header(std::string_view name) {
  return iequals(name, "host") || iequals(name, "content-length") ||
         iequals(name, "transfer-encoding") || iequals(name, "connection") ||
         iequals(name, "expect") || iequals(name, "accept-encoding");
}

}  // namespace

// State of one request and its answer. It lives on the stack of perform, and hop_ points to it
// only while curl_easy_perform runs.
struct Transfer::Hop {
  CURL* curl = nullptr;
  long status = 0;
  std::string reason;
  HeaderList headers;
  bool redirect = false;
  bool head_done = false;
  std::string location;      // resolved target of a redirect
  std::size_t received = 0;  // body bytes so far
};

Transfer::Transfer(RequestOptions request, std::shared_ptr<const UrlScope> scope,
                   std::shared_ptr<const TlsTrust> trust,
                   std::shared_ptr<const ConnectionShare> share)
    : request_(std::move(request)),
      scope_(std::move(scope)),
      trust_(std::move(trust)),
      share_(std::move(share)) {
  // The body given at the start counts towards the announced length, just like pieces appended
  // later.
  if (streamed() && request_.body) appended_ = request_.body->size();
}

void Transfer::run() {
  if (streamed()) {
    // Pieces may already have been appended, so the initial body goes to the front to keep the
    // byte order.
    std::lock_guard lock(mutex_);
    if (request_.body && !request_.body->empty())
      outgoing_.push_front(Outgoing{std::move(*request_.body), 0, nullptr});
    request_.body.reset();
  }
  perform();
  // Whatever the outcome, pieces still queued get their callback with this error, and later
  // appends are refused.
  drop_outgoing(kBodyUnsent);
}

void Transfer::perform() {
  std::string url = request_.url;
  std::string method = request_.method;
  // The body is sent from the request itself; a redirect that turns the
  // request into a GET drops it.
  const std::optional<Bytes> no_body;
  // perform_hop compares this address with that of request_.body to tell whether the original body
  // is still to be sent.
  const std::optional<Bytes>* body = &request_.body;
  for (long redirects = 0;; ++redirects) {
    Hop hop;
    std::string error;
    if (!perform_hop(url, method, *body, hop, error)) {
      // A cancel shows up in libcurl as an aborted callback; the page gets the plain reason
      // instead.
      fail(cancelled() ? kCancelled : error);
      return;
    }
    if (!hop.redirect) {
      finish_body();
      return;
    }
    const std::string next = hop.location;
    if (next.empty()) {
      fail("redirect without a usable Location");
      return;
    }
    // With a limit of 2, the redirects seen at counts 0 and 1 are followed and the third, at count
    // 2, fails.
    if (redirects >= request_.max_redirections) {
      fail("too many redirects");
      return;
    }
    std::string why;
    // Checked on each hop, or a server inside the scope could lead the request out of it.
    auto allowed = scope_->allow(next, &why);
    if (!allowed) {
      fail("redirect to " + next + " refused: " + why);
      return;
    }
    // A POST answered with 302 becomes a GET without a body, while a PUT answered with 302 is
    // repeated with its body. 307 and 308 keep method and body.
    const bool keeps_body = !((hop.status == 303 && method != "HEAD") ||
                              ((hop.status == 301 || hop.status == 302) && method == "POST"));
    // Pieces leave the queue as they are sent, so there is nothing left to repeat.
    if (keeps_body && streamed() && body != &no_body) {
      fail("a redirect cannot send a streamed body again");
      return;
    }
    if (!keeps_body) {
      method = "GET";
      body = &no_body;
      // These headers describe the body that has just been dropped.
      std::erase_if(request_.headers, [](const auto& h) {
        return iequals(h.first, "content-type") || iequals(h.first, "content-encoding") ||
               iequals(h.first, "content-language") || iequals(h.first, "content-location");
      });
    }
    url = *allowed;
  }
}

// An empty result means the piece was accepted; otherwise it is the reason for refusal and `sent`
// is not called. Without streaming, the body grows with no lock held, so this must happen before
// run starts.
std::string Transfer::append_body(Bytes more, SentCallback sent) {
  if (!streamed()) {
    if (!more.empty()) {
      if (!request_.body) request_.body.emplace();
      request_.body->insert(request_.body->end(), more.begin(), more.end());
    }
    if (sent) sent({});
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    if (outgoing_closed_) return cancelled_ ? kCancelled : kBodyUnsent;
    // With 10 bytes announced and 6 given, a piece of 5 is refused whole and the count stays at 6.
    if (appended_ + more.size() > *request_.body_length)
      return "more body than the " + std::to_string(*request_.body_length) + " bytes announced";
    appended_ += more.size();
    // An empty piece is not queued, because on_body_wanted would return 0 for it, which libcurl
    // takes as the end of the body.
    if (!more.empty()) {
      outgoing_.push_back(Outgoing{std::move(more), 0, std::move(sent)});
      more_body_.notify_all();
      return {};
    }
  }
  if (sent) sent({});
  return {};
}

std::size_t Transfer::on_body_wanted(char* to, std::size_t size) {
  SentCallback sent;
  std::size_t n = 0;
  {
    std::unique_lock lock(mutex_);
    // Blocks the worker until the page appends more or the transfer is cancelled.
    more_body_.wait(lock, [this] { return cancelled_ || !outgoing_.empty(); });
    if (cancelled_) return CURL_READFUNC_ABORT;
    Outgoing& front = outgoing_.front();
    n = std::min(size, front.data.size() - front.used);
    std::memcpy(to, front.data.data() + front.used, n);
    front.used += n;
    // Told only when the whole piece is used up: if libcurl asks for 2 MB at a time, a 5 MB piece
    // takes three calls and the third reports it.
    if (front.used == front.data.size()) {
      sent = std::move(front.sent);
      outgoing_.pop_front();
    }
  }
  // Called after the lock is released, so the callback may append the next piece.
  if (sent) sent({});
  return n;
}

void Transfer::drop_outgoing(const std::string& error) {
  std::deque<Outgoing> dropped;
  {
    std::lock_guard lock(mutex_);
    // Closed under the same lock that empties the queue, so no piece can be added afterwards and
    // miss its callback.
    outgoing_closed_ = true;
    dropped.swap(outgoing_);
  }
  more_body_.notify_all();
  for (auto& piece : dropped)
    if (piece.sent) piece.sent(error);
}

bool Transfer::perform_hop(const std::string& url, const std::string& method,
                           const std::optional<Bytes>& body, Hop& hop, std::string& error) {
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    error = "cannot start an HTTP transfer";
    return false;
  }
  CURL* c = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for timeouts, which does not work with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // perform follows redirects itself so that it can check each target first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &header_trampoline);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_trampoline);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress_trampoline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  // Without this libcurl does not call the progress function, and should_abort would not be asked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  // Fewer, larger hand-overs of body bytes.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
  // Offers every encoding this libcurl decodes (gzip, deflate, Brotli, zstd
  // where built) and hands the page the decoded bytes as they arrive, as a
  // browser does; the answer's Content-Encoding header stays for reference.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (request_.connect_timeout_ms > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request_.connect_timeout_ms);
  if (trust_) trust_->apply(c);
  if (share_) share_->apply(c);

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) throw std::bad_alloc();
    // After the first append the list keeps the same head, so reset alone would free the list it
    // is about to store.
    headers.release();
    headers.reset(next);
  };
  bool has_content_type = false;
  for (const auto& [name, value] : request_.headers) {
    // A length or host set by the page could contradict what libcurl really sends.
    if (managed_header(name)) continue;
    if (iequals(name, "content-type")) has_content_type = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // Removes the header, so libcurl does not hold back a body while waiting for a 100 answer.
  add_header("Expect:");

  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  static const char kEmpty[] = "";
  // A POST, PUT or PATCH without a body still goes out, with a length of zero.
  const bool sends_body =
      body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
  if (streamed() && &body == &request_.body) {
    // Read piece by piece as the page hands them over.
    if (!has_content_type) add_header("Content-Type:");
    // With no POSTFIELDS set, libcurl fetches the body through the read callback; the size below
    // lets it announce a length.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(*request_.body_length));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_trampoline);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    // The POST option already gives this method. For others, such as PUT, the custom name stays
    // and replaces the verb.
    if (method == "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (method != "GET" && method != "HEAD" && sends_body) {
    if (!has_content_type) add_header("Content-Type:");
    const char* data = body ? reinterpret_cast<const char*>(body->data()) : kEmpty;
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so the
    // body must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
    if (method == "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  hop.curl = c;
  {
    std::lock_guard lock(mutex_);
    hop_ = &hop;
  }
  const CURLcode result = curl_easy_perform(c);
  {
    std::lock_guard lock(mutex_);
    hop_ = nullptr;
  }
  if (result != CURLE_OK) {
    hop.curl = nullptr;
    // The buffer usually says more than the general text for the code, but it can be empty.
    error = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(result);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    return false;
  }
  if (!hop.head_done) {
    hop.curl = nullptr;
    error = "the server sent no response";
    return false;
  }
  if (hop.redirect) {
    char* location = nullptr;
    // libcurl resolves a relative Location such as "/next" against the current address. The text
    // belongs to the handle, so it is copied before the handle goes.
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      hop.location = location;
    }
  }
  hop.curl = nullptr;
  return true;
}

std::size_t Transfer::on_header_line(const char* data, std::size_t size) {
  Hop* hop = hop_;
  const std::string_view line(data, size);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new block, so headers of an interim answer do not mix with those
    // of the final one.
    hop->headers.clear();
    hop->reason.clear();
    // "HTTP/1.1 200 OK": the reason phrase follows the second space.
    const auto first = line.find(' ');
    if (first != std::string_view::npos) {
      const auto second = line.find(' ', first + 1);
      if (second != std::string_view::npos)
        hop->reason = std::string(trim(line.substr(second + 1)));
    }
    return size;
  }
  // The blank line ends a header block; only now is the head complete and ready to publish, before
  // body bytes arrive.
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return size;  // an interim answer; the real one follows
    hop->status = status;
    hop->head_done = true;
    const bool has_location =
        std::any_of(hop->headers.begin(), hop->headers.end(),
                    [](const auto& h) { return iequals(h.first, "location"); });
    // With a limit of 0 the redirect is not followed, and the page receives the 3xx answer itself.
    if (is_redirect(status) && has_location && request_.max_redirections > 0) {
      hop->redirect = true;
      return size;
    }
    ResponseHead head;
    head.status = status;
    head.status_text = hop->reason.empty() ? std::string(status_text(status)) : hop->reason;
    char* effective = nullptr;
    curl_easy_getinfo(hop->curl, CURLINFO_EFFECTIVE_URL, &effective);
    head.url = effective != nullptr ? effective : request_.url;
    head.headers = std::move(hop->headers);
    publish_head(std::move(head));
    return size;
  }
  // Only the first colon splits, so a value like "10:30" stays whole. Lines without a name are
  // skipped.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    hop->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                              std::string(trim(line.substr(colon + 1))));
  }
  return size;
}

std::size_t Transfer::on_body_data(const char* data, std::size_t size) {
  // The body of a redirect is thrown away, but reported as taken so that the transfer ends
  // normally.
  if (hop_->redirect) return size;
  std::unique_lock lock(mutex_);
  // Holds up the worker, and with it the server, until a read makes room. The limit is tested
  // before adding, so one call may pass it by its own size.
  room_.wait(lock, [this] { return cancelled_ || buffered_ < kBufferLimit; });
  if (cancelled_) return 0;  // anything but `size` aborts the transfer
  // Straight into the pieces a read hands over: each is filled up to
  // kMaxPiece, in memory sized from the announced length when there is one.
  std::size_t taken = 0;
  while (taken < size) {
    if (buffer_.empty() || buffer_.back().size() >= kMaxPiece) {
      curl_off_t announced = -1;
      curl_easy_getinfo(hop_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      const auto left = size - taken;
      // With 1000 bytes announced and 400 received, 600 are expected. An unknown length gives -1,
      // and a decoded body can outgrow the announced one; both fall back to the bytes at hand.
      const auto expected = announced > static_cast<curl_off_t>(hop_->received)
                                ? static_cast<std::size_t>(announced) - hop_->received
                                : left;
      buffer_.emplace_back();
      // One spare byte: the page's answer appends a marker to each piece.
      buffer_.back().reserve(std::min(std::max(expected, left), kMaxPiece) + 1);
    }
    Bytes& back = buffer_.back();
    const auto take = std::min(size - taken, kMaxPiece - back.size());
    back.insert(back.end(), data + taken, data + taken + take);
    taken += take;
    hop_->received += take;
  }
  // Counts the same bytes that deliver_locked takes off again piece by piece.
  buffered_ += size;
  deliver_locked(lock);
  return size;
}

bool Transfer::should_abort() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Transfer::cancelled() const { return should_abort(); }

void Transfer::publish_head(ResponseHead head) {
  HeadCallback callback;
  {
    std::lock_guard lock(mutex_);
    if (head_sent_ || head_failed_) return;
    head_sent_ = true;
    // Kept for an on_head call that comes after the head has arrived.
    head_ = head;
    callback = std::move(head_callback_);
  }
  if (callback) callback(std::move(head), {});
}

// Before the head is out, the error goes to the head callback; afterwards it ends the body. The
// first outcome stands, so an error after a cancel changes nothing.
void Transfer::fail(std::string error) {
  HeadCallback head_callback;
  std::unique_lock lock(mutex_);
  if (!head_sent_) {
    if (head_failed_) return;
    head_failed_ = true;
    head_error_ = error;
    head_callback = std::move(head_callback_);
    lock.unlock();
    if (head_callback) head_callback(std::nullopt, std::move(error));
    return;
  }
  if (body_ended_) return;
  body_ended_ = true;
  body_error_ = std::move(error);
  // Pieces already buffered are still handed out first; a read sees the error once they are gone.
  deliver_locked(lock);
}

void Transfer::finish_body() {
  std::unique_lock lock(mutex_);
  body_ended_ = true;
  deliver_locked(lock);
}

// Answers a waiting read with one piece, or with the end when nothing is buffered. The lock is
// released during the callback and taken again, so callers must not rely on state they read
// before.
void Transfer::deliver_locked(std::unique_lock<std::mutex>& lock) {
  if (!read_callback_ || (buffered_ == 0 && !body_ended_)) return;
  Piece piece;
  if (buffered_ > 0) {
    piece.data = std::move(buffer_.front());
    buffer_.pop_front();
    buffered_ -= piece.data.size();
  } else {
    piece.ended = true;
    piece.error = body_error_;
  }
  auto callback = std::move(read_callback_);
  // A moved-from callback need not test as empty, and a leftover would look like a read still
  // waiting.
  read_callback_ = nullptr;
  // The callback may call read again at once, which would deadlock with the mutex held.
  lock.unlock();
  room_.notify_all();
  callback(std::move(piece));
  lock.lock();
}

// Works in either order: a head or failure that is already known is reported at once on the
// caller's thread, otherwise the callback waits for the worker.
void Transfer::on_head(HeadCallback callback) {
  std::unique_lock lock(mutex_);
  if (head_sent_) {
    auto head = *head_;
    lock.unlock();
    callback(std::move(head), {});
  } else if (head_failed_) {
    auto error = head_error_;
    lock.unlock();
    callback(std::nullopt, std::move(error));
  } else {
    head_callback_ = std::move(callback);
  }
}

void Transfer::read(ReadCallback callback) {
  std::unique_lock lock(mutex_);
  // Only one read may wait at a time; the second is answered with an error and the first stays in
  // place.
  if (read_callback_) {
    lock.unlock();
    callback(Piece{{}, true, "a body read is already waiting"});
    return;
  }
  if (cancelled_ && !body_ended_) {
    lock.unlock();
    callback(Piece{{}, true, kCancelled});
    return;
  }
  read_callback_ = std::move(callback);
  deliver_locked(lock);
}

// Settles the head and any waiting read at once, without waiting for the worker to stop. A second
// call does nothing.
void Transfer::cancel() {
  HeadCallback head_callback;
  ReadCallback read_callback;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    if (!head_sent_ && !head_failed_) {
      head_failed_ = true;
      head_error_ = kCancelled;
      head_callback = std::move(head_callback_);
    }
    // A body that has already ended keeps its buffered pieces, so they can still be read after a
    // cancel.
    if (!body_ended_) {
      body_ended_ = true;
      body_error_ = kCancelled;
      buffer_.clear();
      buffered_ = 0;
    }
    read_callback = std::move(read_callback_);
    read_callback_ = nullptr;
  }
  // Wakes a worker blocked on a full buffer; drop_outgoing below wakes one that waits for upload
  // data.
  room_.notify_all();
  if (head_callback) head_callback(std::nullopt, kCancelled);
  if (read_callback) read_callback(Piece{{}, true, kCancelled});
  drop_outgoing(kCancelled);
}

}  // namespace corvane::http
