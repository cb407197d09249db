#pragma once

// A stand-in AI provider for the tests, on a free loopback port: it speaks
// the OpenAI-compatible API (/v1/chat/completions, /v1/models) and
// Anthropic's Messages API (/v1/messages, /v1/models), under /v1 or under any
// path prefix, records every request it receives, and can be told to answer
// slowly, with an error status, with garbage, with a redirect, with an
// oversized body, or to drop the connection.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace workspace::testing {

class StandInAi {
 public:
  enum class Mode { normal, slow, error, garbage, redirect, drop, huge };

  struct Received {
    std::string method;
    std::string path;
    std::string authorization;  // "Authorization" header
    std::string api_key;        // "x-api-key" header
    std::string anthropic_version;
    nlohmann::json body;
  };

  StandInAi() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.Get(R"(/.*)", handle);
    server_.Post(R"(/.*)", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandInAi() {
    release_.store(true);
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void set_mode(Mode m) { mode_.store(m); }
  // The text every completion answers with.
  void set_reply(const std::string& text) {
    std::lock_guard lock(mutex_);
    reply_ = text;
  }
  // The key it accepts; others get 401. Empty accepts anything.
  void require_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    key_ = key;
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Received r{req.method,
               req.path,
               req.get_header_value("Authorization"),
               req.get_header_value("x-api-key"),
               req.get_header_value("anthropic-version"),
               nlohmann::json::parse(req.body, nullptr, false)};
    std::string reply, key;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(r);
      reply = reply_;
      key = key_;
    }
    bool anthropic = req.path.ends_with("/messages");
    if (!key.empty() && r.authorization != "Bearer " + key && r.api_key != key) {
      res.status = 401;
      res.set_content(R"({"error":{"message":"bad key"}})", "application/json");
      return;
    }
    switch (mode_.load()) {
      case Mode::slow:
        for (int i = 0; i < 300 && !release_.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      case Mode::error:
        res.status = 500;
        res.set_content(R"({"error":"overloaded"})", "application/json");
        return;
      case Mode::garbage:
        res.set_content("<html>not json at all", "text/html");
        return;
      case Mode::redirect:
        res.set_redirect("http://127.0.0.1:9/elsewhere", 302);
        return;
      case Mode::drop:
        res.set_content_provider(
            1000, "application/json",
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      case Mode::huge:
        res.set_content(std::string(5 * 1024 * 1024, 'x'), "application/json");
        return;
      case Mode::normal:
        break;
    }
    if (req.path.ends_with("/models") || req.path.ends_with("/tags")) {
      res.set_content(R"({"data":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]})", "application/json");
      return;
    }
    nlohmann::json out;
    if (anthropic)
      out = {{"content", {{{"type", "text"}, {"text", reply}}}}, {"role", "assistant"}};
    else
      out = {
          {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", reply}}}}}}};
    res.set_content(out.dump(), "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<Mode> mode_{Mode::normal};
  std::atomic<bool> release_{false};
  std::mutex mutex_;
  std::string reply_ = "A reply.";
  std::string key_;
  std::vector<Received> received_;
};

}  // namespace workspace::testing
