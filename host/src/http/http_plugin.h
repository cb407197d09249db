#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/plugin.h"
#include "bridge/plugin_context.h"
#include "http/tls_trust.h"
#include "http/transfer.h"
#include "http/url_scope.h"

namespace corvane::http {

// The HTTP client plug-in: "plugin:http|fetch", "fetch_send",
// "fetch_read_body", "fetch_cancel" and "fetch_cancel_body". Requests and
// bodies are host objects in the resource table; every transfer runs on its
// own worker thread, and every address is checked against the scope.
class HttpPlugin final : public bridge::Plugin {
 public:
  HttpPlugin(resources::ResourceTable& resources, std::shared_ptr<const UrlScope> scope,
             std::shared_ptr<const TlsTrust> trust);
  ~HttpPlugin() override;

  std::string_view name() const override { return "http"; }
  void handle(std::string_view command, const bridge::Invocation& call,
              bridge::Responder reply) override;
  void shutdown() override;

  // Parses a `clientConfig` record; throws bridge::CommandError.
  RequestOptions parse_client_config(const bridge::Invocation& call) const;

 private:
  void fetch(const bridge::Invocation& call, const bridge::Responder& reply);
  void append_body(const bridge::Invocation& call, const bridge::Responder& reply);
  void send(const bridge::Invocation& call, const bridge::Responder& reply);
  void read_body(const bridge::Invocation& call, const bridge::Responder& reply);
  void cancel(const bridge::Invocation& call, const bridge::Responder& reply, bool body);
  void start_worker(std::shared_ptr<Transfer> transfer);

  resources::ResourceTable& resources_;
  std::shared_ptr<const UrlScope> scope_;
  std::shared_ptr<const TlsTrust> trust_;
  std::shared_ptr<const ConnectionShare> share_ = std::make_shared<ConnectionShare>();

  struct Worker {
    std::thread thread;
    std::weak_ptr<Transfer> transfer;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex workers_mutex_;
  std::list<Worker> workers_;
  bool stopped_ = false;
};

}  // namespace corvane::http
