/*
 * Performs a blocking GET on top of a callback-based transfer. Each request runs on its own worker
 * thread while the calling thread waits in a Waiter for the head and then for one piece at a time.
 * Running transfers are listed in active_, under the mutex that also guards stopped_, so
 * cancel_all() can reach them from another thread. When get() leaves, normally or by exception,
 * the worker is joined and the entry removed.
 */
#include "updater/scoped_http.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <thread>

namespace corvane::updater {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::uint64_t> content_length(const http::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "content-length")) continue;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value must be a number that fits 64 bits. "12, 12" or an overflowing value is
    // passed over, and the search goes on to the next header.
    if (ec == std::errc{} && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

// Turns the transfer's callbacks into blocking waits for one reader thread.
class Waiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Waiter(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}

  std::optional<http::ResponseHead> head(http::Transfer& transfer, std::string& error) {
    // The mutex is not held while the callback is registered, so it may run at once or on another
    // thread. ready_ records a result that arrives before the wait begins.
    transfer.on_head([this](std::optional<http::ResponseHead> head, std::string e) {
      std::lock_guard lock(mutex_);
      head_ = std::move(head);
      error_ = std::move(e);
      ready_ = true;
      cv_.notify_all();
    });
    wait(transfer);
    error = error_;
    return std::move(head_);
  }

  http::Transfer::Piece piece(http::Transfer& transfer) {
    transfer.read([this](http::Transfer::Piece p) {
      std::lock_guard lock(mutex_);
      piece_ = std::move(p);
      ready_ = true;
      // Notifying under the lock means the reader cannot return, and perhaps destroy this object,
      // before notify_all() has been called.
      cv_.notify_all();
    });
    wait(transfer);
    return std::move(piece_);
  }

  bool timed_out() const { return timed_out_; }

 private:
  void wait(http::Transfer& transfer) {
    std::unique_lock lock(mutex_);
    if (deadline_) {
      // The predicate absorbs spurious wake-ups and returns at once when the callback has already
      // run, even after the deadline.
      if (!cv_.wait_until(lock, *deadline_, [this] { return ready_; })) {
        timed_out_ = true;
        // The callback takes the same mutex and may run inside cancel(), so holding the lock here
        // would deadlock.
        lock.unlock();
        transfer.cancel();  // completes the pending callback
        lock.lock();
        // The callback refers to this object, so even after a timeout the wait lasts until it has
        // run.
        cv_.wait(lock, [this] { return ready_; });
      }
    } else {
      cv_.wait(lock, [this] { return ready_; });
    }
    // Reset for the next piece; a leftover true would make the next wait return without data.
    ready_ = false;
  }

  std::optional<Clock::time_point> deadline_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool timed_out_ = false;
  std::optional<http::ResponseHead> head_;
  std::string error_;
  http::Transfer::Piece piece_;
};

}  // namespace

ScopedHttpGetter::ScopedHttpGetter(std::shared_ptr<const http::UrlScope> scope,
                                   std::shared_ptr<const http::TlsTrust> trust)
    : scope_(std::move(scope)), trust_(std::move(trust)) {}

HttpResponse ScopedHttpGetter::get(const std::string& url, const RequestOptions& options,
                                   const DownloadEvents* events) {
  std::string why;
  const auto allowed = scope_->allow(url, &why);
  if (!allowed) throw UpdateError("request to " + url + " refused: " + why);

  http::RequestOptions request;
  request.method = "GET";
  // Uses the URL that the scope returned, not the caller's text.
  request.url = *allowed;
  request.headers = options.headers;
  std::optional<Waiter::Clock::time_point> deadline;
  if (options.timeout) {
    request.connect_timeout_ms = static_cast<long>(options.timeout->count());
    // One fixed point in time covers the whole request: with 30 seconds, a head that takes 10
    // leaves 20 for all the pieces together.
    deadline = Waiter::Clock::now() + *options.timeout;
  }

  auto transfer = std::make_shared<http::Transfer>(std::move(request), scope_, trust_);
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so a transfer is either refused here or
    // visible to cancel_all().
    if (stopped_) throw UpdateError("the updater is shutting down");
    active_.insert(transfer);
  }
  std::thread worker([transfer] { transfer->run(); });
  struct Cleanup {
    ScopedHttpGetter& self;
    std::shared_ptr<http::Transfer> transfer;
    std::thread& worker;
    ~Cleanup() {
      // Cancelling first keeps join() from waiting on a transfer that was given up early, for
      // example when an event callback throws. The lock is taken only after the join, so
      // cancel_all() is not held up meanwhile.
      transfer->cancel();
      worker.join();
      std::lock_guard lock(self.mutex_);
      self.active_.erase(transfer);
    }
  } cleanup{*this, transfer, worker};

  Waiter waiter(deadline);
  std::string error;
  const auto head = waiter.head(*transfer, error);
  if (!head) throw UpdateError(waiter.timed_out() ? "request timed out" : error);

  HttpResponse response;
  response.status = head->status;
  // Events are reported for 2xx answers only, so an error page causes no progress, though its body
  // is still collected for the caller.
  const bool report = events != nullptr && head->status >= 200 && head->status < 300;
  if (report && events->started) events->started(content_length(head->headers));
  while (true) {
    auto piece = waiter.piece(*transfer);
    if (piece.ended) {
      if (!piece.error.empty())
        throw UpdateError(waiter.timed_out() ? "request timed out" : piece.error);
      break;
    }
    if (report && events->progress) events->progress(piece.data.size());
    response.body.insert(response.body.end(), piece.data.begin(), piece.data.end());
  }
  if (report && events->finished) events->finished();
  return response;
}

void ScopedHttpGetter::cancel_all() {
  std::lock_guard lock(mutex_);
  // Nothing resets this flag, so later requests are refused as well.
  stopped_ = true;
  for (const auto& transfer : active_) transfer->cancel();
}

}  // namespace corvane::updater
