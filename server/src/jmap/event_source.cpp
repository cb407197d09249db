// The event stream (GET /jmap/eventsource): state changes of the caller's accounts.

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "auth/auth.h"
#include "base/json.h"
#include "base/limits.h"
#include "http/connection.h"
#include "jmap/endpoints.h"
#include "mail/service.h"
#include "push/change_hub.h"

namespace workspace::jmap {

// Checks the query, opens a stream on the change hub and hands the connection to a content
// provider. The library calls that provider again and again after the handler has returned, so
// what it needs is captured by value or through shared pointers; the hub is captured too, for
// closing the stream at the end.
void install_event_source(Router& router, App& app) {
  router.Get("/jmap/eventsource", [&app](const httplib::Request& req, httplib::Response& res) {
    auto auth = require_auth(req, res, app);
    if (!auth) return;
    int ping = 0;
    try {
      // Without the parameter ping is 0, which means no ping events. std::stoi throws both for
      // text that is no number and for a number too large for int, and either ends in a 400.
      ping = req.has_param("ping") ? std::stoi(req.get_param_value("ping")) : 0;
    } catch (...) {
      return send_error(res, 400, "ping must be a number.");
    }
    if (ping < 0) return send_error(res, 400, "ping must not be negative.");
    // The server picks the interval within its range; the ping event says which.
    if (ping > limits::kMaxPingSeconds) ping = limits::kMaxPingSeconds;
    std::string types = req.has_param("types") ? req.get_param_value("types") : "*";
    // An empty set stands for all types. That is the case for "*", for a missing parameter and for
    // a list without any names.
    std::set<std::string> wanted;
    if (types != "*") {
      std::size_t pos = 0;
      // With a trailing comma `pos` equals the size, where find and substr are still valid and
      // yield an empty piece. Empty pieces are skipped, so "Email,,Mailbox," gives just Email and
      // Mailbox.
      while (pos <= types.size()) {
        auto comma = types.find(',', pos);
        std::string t =
            types.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!t.empty()) wanted.insert(t);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    bool close_after = req.get_param_value("closeafter") == "state";
    auto hub = mail::service(app).shared_hub();
    auto stream = hub->open(auth->user.id, limits::kMaxEventStreamsPerUser);
    // No stream comes back when the user may not open another one. This has to be settled before
    // the body starts, while a status code can still be sent.
    if (!stream) {
      res.set_header("Retry-After", "30");
      return send_error(res, 429, "Too many event streams are open for this account.");
    }
    // The provider lambda is not mutable, so the values it changes between calls live behind
    // shared pointers.
    auto last_write =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto started = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-cache");
    // Tells an nginx proxy in front not to buffer the response, which would hold events back.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, wanted, close_after, ping, last_write, started](std::size_t,
                                                                 httplib::DataSink& sink) {
          if (!*started) {
            // Opens the body at once so the client sees the stream is live.
            *started = true;
            std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          // A client that went away ends the stream (and frees its worker).
          if (stream->closed() || http::peer_closed()) {
            sink.done();
            return true;
          }
          auto changed = stream->next(500);
          auto now = std::chrono::steady_clock::now();
          if (changed) {
            // An account gets an entry only when one of its types passes the filter. A change with
            // nothing wanted leaves the object empty, sends no event and falls through to the ping
            // check.
            Json filtered = Json::object();
            for (auto& [account, map] : changed->items())
              for (auto& [type, state] : map.items())
                // "Delegation" always goes out: it tells the client to re-read the session.
                if (wanted.empty() || wanted.count(type) || type == "Delegation")
                  filtered[account][type] = state;
            if (!filtered.empty()) {
              std::string event = push::state_event(filtered);
              if (!sink.write(event.data(), event.size())) return false;
              *last_write = now;
              // With closeafter=state the stream ends after the first state event that was really
              // sent; pings and filtered changes do not end it.
              if (close_after) sink.done();
              return true;
            }
          }
          std::string event;
          // Both intervals run from the last event written, of whatever kind. With ping 30 and a
          // state event at second 20, the next ping is due at second 50. The keep-alive comment is
          // considered only when no ping is due.
          if (ping > 0 && now - *last_write >= std::chrono::seconds(ping))
            event = push::ping_event(ping);
          else if (now - *last_write >= limits::kEventStreamKeepAlive)
            event = push::keep_alive_comment();
          if (!event.empty()) {
            if (!sink.write(event.data(), event.size())) return false;
            *last_write = now;
          }
          // True asks the library to call again, even if nothing was written this time; false, as
          // after a failed write, ends the response.
          return true;
        },
        [hub, stream](bool) { hub->close(stream); });
  });
}

}  // namespace workspace::jmap
