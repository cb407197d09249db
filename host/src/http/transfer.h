#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/connection_share.h"
#include "http/tls_trust.h"
#include "http/url_scope.h"

namespace corvane::http {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestOptions {
  std::string method = "GET";
  std::string url;  // already inside the scope
  HeaderList headers;
  std::optional<Bytes> body;
  // Set for a streamed body: `body` holds its first bytes, the rest comes
  // through Transfer::append_body while the request is under way, this many
  // bytes in all.
  std::optional<std::uint64_t> body_length;
  long max_redirections = 20;
  long connect_timeout_ms = 0;  // 0: libcurl's default
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;  // the address reached last
  HeaderList headers;
};

// One HTTP exchange, run by libcurl on a worker thread. Redirects are
// followed here, hop by hop, each new address checked against the scope.
// The body is pulled: at most `kBufferLimit` bytes wait for the reader,
// after which the transfer pauses until the reader catches up. Each read
// hands over the oldest piece waiting, up to `kMaxPiece` filled as the bytes
// arrived: every read is a round trip between the page and the host, so
// pieces are large.
class Transfer {
 public:
  static constexpr std::size_t kBufferLimit = 16 << 20;
  static constexpr std::size_t kMaxPiece = 8 << 20;

  using HeadCallback = std::function<void(std::optional<ResponseHead>, std::string error)>;
  // A piece of the body, or `ended` (with `error` when the body failed).
  struct Piece {
    Bytes data;
    bool ended = false;
    std::string error;
  };
  using ReadCallback = std::function<void(Piece)>;

  Transfer(RequestOptions request, std::shared_ptr<const UrlScope> scope,
           std::shared_ptr<const TlsTrust> trust,
           std::shared_ptr<const ConnectionShare> share = nullptr);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Told once libcurl has taken a streamed piece of the body, or with the
  // reason it never will.
  using SentCallback = std::function<void(std::string error)>;
  // Adds bytes to the end of the request body: before `run` for a body held
  // whole; for a streamed body (`body_length`) also while it runs, and then
  // `sent` is told when they have gone. Returns why not, or "".
  std::string append_body(Bytes more, SentCallback sent = nullptr);
  bool streamed() const { return request_.body_length.has_value(); }

  // Worker thread: performs the exchange until the body has ended, failed
  // or the transfer was cancelled.
  void run();

  // Called once, from any thread, when the response head is known or the
  // exchange failed before it.
  void on_head(HeadCallback callback);
  // Asks for the next piece; the callback runs when one is there. One read
  // at a time: a second read while one waits fails.
  void read(ReadCallback callback);
  // Aborts the exchange; pending and later calls fail with "Request cancelled".
  void cancel();
  bool cancelled() const;

  // libcurl callbacks (public for the C trampolines only).
  std::size_t on_header_line(const char* data, std::size_t size);
  std::size_t on_body_data(const char* data, std::size_t size);
  std::size_t on_body_wanted(char* to, std::size_t size);
  bool should_abort() const;

 private:
  struct Hop;
  void perform();
  bool perform_hop(const std::string& url, const std::string& method,
                   const std::optional<Bytes>& body, Hop& hop, std::string& error);
  void publish_head(ResponseHead head);
  void fail(std::string error);
  void finish_body();
  void deliver_locked(std::unique_lock<std::mutex>& lock);
  // Drops the streamed pieces still waiting, telling their senders `error`.
  void drop_outgoing(const std::string& error);

  RequestOptions request_;
  std::shared_ptr<const UrlScope> scope_;
  std::shared_ptr<const TlsTrust> trust_;
  std::shared_ptr<const ConnectionShare> share_;

  mutable std::mutex mutex_;
  std::condition_variable room_;
  bool cancelled_ = false;
  bool head_sent_ = false;
  std::optional<ResponseHead> head_;
  std::string head_error_;
  bool head_failed_ = false;
  HeadCallback head_callback_;
  // Received pieces in order, each at most kMaxPiece, only the last still
  // growing; `buffered_` bytes in all.
  std::deque<Bytes> buffer_;
  std::size_t buffered_ = 0;
  bool body_ended_ = false;
  std::string body_error_;
  ReadCallback read_callback_;

  // A streamed body: pieces waiting for libcurl, the front one partly taken.
  struct Outgoing {
    Bytes data;
    std::size_t used = 0;
    SentCallback sent;
  };
  std::deque<Outgoing> outgoing_;
  std::uint64_t appended_ = 0;
  bool outgoing_closed_ = false;
  std::condition_variable more_body_;

  // Worker-thread state of the hop in progress.
  Hop* hop_ = nullptr;
};

}  // namespace corvane::http
