/*
 * Turns the page's HTTP commands into transfers that run on worker threads. A fetch checks the
 * settings and stores an unsent request under an id; sending it starts a worker, and when the
 * response head arrives the request's id is replaced by a body id, from which the page pulls
 * pieces until the end marker. Replies to send and read can be made from the worker thread, after
 * the command itself has returned. Shutdown cancels and joins the workers, so callbacks do not
 * outlive the plug-in.
 */
#include "http/http_plugin.h"

#include <algorithm>
#include <atomic>

#include "bridge/plugin_registry.h"

namespace corvane::http {

namespace {

using bridge::CommandError;

// A request made by "fetch" and not yet answered: "fetch_cancel" aborts it.
class FetchRequest final : public resources::Resource {
 public:
  explicit FetchRequest(std::shared_ptr<Transfer> t) : transfer(std::move(t)) {}
  // Releasing the id of a request stops its transfer, so nothing runs on for a page that has let
  // go of it.
  void close() override { transfer->cancel(); }
  std::shared_ptr<Transfer> transfer;
  std::atomic<bool> sent{false};
};

// The body of an answered request: "fetch_read_body" pulls from it.
class FetchBody final : public resources::Resource {
 public:
  explicit FetchBody(std::shared_ptr<Transfer> t) : transfer(std::move(t)) {}
  void close() override { transfer->cancel(); }
  std::shared_ptr<Transfer> transfer;
};

// Accepts the characters HTTP allows in methods and header names. Spaces, colons and line breaks
// fail, so such a name cannot smuggle in a second header; empty text fails too.
bool is_token(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A line break would start another header, and a zero byte would cut the line short when it is
// passed on as a C string.
bool valid_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Pairs in a list, not a record, so that repeated names such as Set-Cookie keep all their values
// and their order.
nlohmann::json header_pairs(const HeaderList& headers) {
  auto out = nlohmann::json::array();
  for (const auto& [name, value] : headers) out.push_back({name, value});
  return out;
}

}  // namespace

HttpPlugin::HttpPlugin(resources::ResourceTable& resources, std::shared_ptr<const UrlScope> scope,
                       std::shared_ptr<const TlsTrust> trust)
    : resources_(resources), scope_(std::move(scope)), trust_(std::move(trust)) {}

// Workers must be joined before the members go, since destroying a joinable std::thread ends the
// program. After an earlier shutdown the list is empty and this does nothing.
HttpPlugin::~HttpPlugin() { shutdown(); }

void HttpPlugin::handle(std::string_view command, const bridge::Invocation& call,
                        bridge::Responder reply) {
  if (command == "fetch") return fetch(call, reply);
  if (command == "fetch_append_body") return append_body(call, reply);
  if (command == "fetch_send") return send(call, reply);
  if (command == "fetch_read_body") return read_body(call, reply);
  if (command == "fetch_cancel") return cancel(call, reply, false);
  if (command == "fetch_cancel_body") return cancel(call, reply, true);
  reply.reject("command " + call.command + " is not available");
}

RequestOptions HttpPlugin::parse_client_config(const bridge::Invocation& call) const {
  const auto* config = call.find("clientConfig");
  if (config == nullptr || !config->is_object()) {
    throw CommandError("plugin:http|fetch: argument 'clientConfig' must be a record");
  }
  // An explicit null counts as absent, so the defaults of RequestOptions stay in force for it.
  const auto field = [config](const char* name) -> const nlohmann::json* {
    const auto it = config->find(name);
    return it == config->end() || it->is_null() ? nullptr : &*it;
  };
  RequestOptions request;
  if (const auto* method = field("method")) {
    if (!method->is_string() || !is_token(method->get<std::string>())) {
      throw CommandError("plugin:http|fetch: invalid method");
    }
    // "post" becomes "POST". Transfer compares methods with upper-case names, so without this the
    // redirect and body rules would miss it.
    request.method = upper(method->get<std::string>());
  }
  const auto* url = field("url");
  if (url == nullptr || !url->is_string()) throw CommandError("plugin:http|fetch: missing url");
  std::string why;
  auto allowed = scope_->allow(url->get<std::string>(), &why);
  if (!allowed) {
    throw CommandError("url not allowed on the configured scope: " + url->get<std::string>() +
                       " (" + why + ")");
  }
  // The address the scope returned is used, not the page's text, so what is requested is what was
  // checked.
  request.url = *allowed;
  if (const auto* headers = field("headers")) {
    if (!headers->is_array()) throw CommandError("plugin:http|fetch: headers must be a list");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string() ||
          !is_token(pair[0].get<std::string>()) ||
          !valid_header_value(pair[1].get<std::string>())) {
        throw CommandError("plugin:http|fetch: headers must be valid [name, value] pairs");
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const auto* data = field("data")) {
    auto bytes = call.bytes_from(*data);
    // Empty data leaves the body unset, which Transfer tells apart from a body that is present.
    if (!bytes.empty()) request.body = std::move(bytes);
  }
  if (const auto* max = field("maxRedirections")) {
    if (!max->is_number_integer() || max->get<long>() < 0) {
      throw CommandError("plugin:http|fetch: maxRedirections must be a whole number >= 0");
    }
    // 250 becomes 100. Zero stays zero and makes Transfer hand a redirect to the page as an
    // ordinary answer.
    request.max_redirections = std::min(max->get<long>(), 100L);
  }
  if (const auto* timeout = field("connectTimeout")) {
    if (!timeout->is_number() || timeout->get<double>() < 0) {
      throw CommandError("plugin:http|fetch: connectTimeout must be milliseconds >= 0");
    }
    // Fractions are cut off: 1500.7 gives 1500, and 0.5 gives 0, for which Transfer sets no
    // connect timeout of its own.
    request.connect_timeout_ms = static_cast<long>(timeout->get<double>());
  }
  // Refused instead of ignored, so a caller cannot take such a setting to be in force.
  if (field("proxy") != nullptr || field("danger") != nullptr) {
    throw CommandError("plugin:http|fetch: proxy and danger settings are not supported");
  }
  return request;
}

void HttpPlugin::fetch(const bridge::Invocation& call, const bridge::Responder& reply) {
  // Bad settings throw here, before anything is added to the table, so a refused fetch leaves no
  // id behind. No network traffic starts until fetch_send.
  auto transfer = std::make_shared<Transfer>(parse_client_config(call), scope_, trust_, share_);
  reply.resolve(resources_.add(std::make_shared<FetchRequest>(std::move(transfer))));
}

void HttpPlugin::append_body(const bridge::Invocation& call, const bridge::Responder& reply) {
  const auto rid = call.rid_arg();
  auto request = resources_.get<FetchRequest>(rid);
  if (!request)
    throw CommandError("plugin:http|fetch_append_body: unknown request id " + std::to_string(rid));
  // Once sent, the worker reads the body, so it must not grow any more.
  if (request->sent.load())
    throw CommandError("plugin:http|fetch_append_body: request already sent");
  const auto* data = call.find("data");
  if (data == nullptr) throw CommandError("plugin:http|fetch_append_body: missing data");
  request->transfer->append_body(call.bytes_from(*data));
  reply.resolve();
}

void HttpPlugin::send(const bridge::Invocation& call, const bridge::Responder& reply) {
  const auto rid = call.rid_arg();
  auto request = resources_.get<FetchRequest>(rid);
  if (!request)
    throw CommandError("plugin:http|fetch_send: unknown request id " + std::to_string(rid));
  // Tests and sets in one step, so of two sends for one id only the first goes on.
  if (request->sent.exchange(true))
    throw CommandError("plugin:http|fetch_send: request already sent");
  auto transfer = request->transfer;
  auto& resources = resources_;
  // The callback holds the transfer and the transfer holds the callback. That cycle ends when the
  // head arrives, fails or is cancelled, because each of these moves the callback out.
  transfer->on_head(
      [&resources, transfer, rid, reply](std::optional<ResponseHead> head, std::string error) {
        // The request's id ends here whatever the outcome. The entry is taken out without
        // cancelling the transfer, which the body still needs.
        resources.take(rid);
        if (!head) {
          reply.reject(error);
          return;
        }
        // Registered before the reply is resolved, so the body id already works when the page
        // learns of it.
        const auto body_rid = resources.add(std::make_shared<FetchBody>(transfer));
        reply.resolve({{"status", head->status},
                       {"statusText", head->status_text},
                       {"url", head->url},
                       {"headers", header_pairs(head->headers)},
                       {"rid", body_rid}});
      });
  start_worker(std::move(transfer));
}

void HttpPlugin::read_body(const bridge::Invocation& call, const bridge::Responder& reply) {
  const auto rid = call.rid_arg();
  auto body = resources_.get<FetchBody>(rid);
  if (!body)
    throw CommandError("plugin:http|fetch_read_body: unknown body id " + std::to_string(rid));
  auto& resources = resources_;
  body->transfer->read([&resources, rid, reply](Transfer::Piece piece) {
    if (!piece.ended) {
      // The last byte of each answer is a marker: 0 follows data and a lone 1 means the end. The
      // piece "abc" goes out as four bytes, the fourth being 0.
      piece.data.push_back(0);
      reply.resolve_bytes(std::move(piece.data));
      return;
    }
    // The end, with or without an error, releases the id; a later read reports an unknown body id.
    resources.take(rid);
    if (!piece.error.empty()) {
      reply.reject(piece.error);
      return;
    }
    reply.resolve_bytes({1});
  });
}

void HttpPlugin::cancel(const bridge::Invocation& call, const bridge::Responder& reply, bool body) {
  const auto rid = call.rid_arg();
  // Cancelling something already finished or released is not an error.
  if (body) {
    // The typed lookup makes sure that an id belonging to another kind of resource is not closed
    // by this command.
    if (resources_.get<FetchBody>(rid)) resources_.close(rid);
  } else if (auto request = resources_.get<FetchRequest>(rid)) {
    // For a request already sent, this fails the waiting head, and the callback set in send then
    // removes the id and rejects that reply.
    request->transfer->cancel();
  }
  reply.resolve();
}

void HttpPlugin::start_worker(std::shared_ptr<Transfer> transfer) {
  std::lock_guard lock(workers_mutex_);
  if (stopped_) {
    // No thread will run this transfer, so cancelling is what settles its head callback and
    // rejects the page's reply.
    transfer->cancel();
    return;
  }
  // Join the workers that are done before adding another.
  for (auto it = workers_.begin(); it != workers_.end();) {
    // The flag is set as the thread's last step, so this join hardly waits.
    if (it->finished->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Only a weak reference is kept, so a finished entry waiting to be joined does not hold the
  // transfer and its buffers. It must be taken before the pointer moves into the thread.
  Worker worker{{}, transfer, finished};
  worker.thread = std::thread([transfer = std::move(transfer), finished] {
    transfer->run();
    finished->store(true);
  });
  workers_.push_back(std::move(worker));
}

void HttpPlugin::shutdown() {
  std::list<Worker> workers;
  {
    // Setting the flag and emptying the list under one lock leaves no gap for a new worker to slip
    // through. The joins happen outside the lock.
    std::lock_guard lock(workers_mutex_);
    stopped_ = true;
    workers.swap(workers_);
  }
  // Cancels all of them before joining the first, so the transfers wind down side by side instead
  // of one after another.
  for (auto& worker : workers) {
    if (auto transfer = worker.transfer.lock()) transfer->cancel();
  }
  for (auto& worker : workers) worker.thread.join();
}

namespace {
std::unique_ptr<bridge::Plugin> make_http_plugin(bridge::PluginContext& context) {
  // TlsTrust throws when given text without a certificate, so a bad CA file stops the plug-in from
  // being made.
  return std::make_unique<HttpPlugin>(context.resources,
                                      std::make_shared<UrlScope>(context.config.server_url),
                                      std::make_shared<TlsTrust>(context.extra_ca_pem));
}
}  // namespace

}  // namespace corvane::http

CORVANE_REGISTER_PLUGIN(http, &corvane::http::make_http_plugin)
