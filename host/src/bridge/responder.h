#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/invocation.h"

namespace corvane::bridge {

// How a call ended: a JSON result, a byte result or an error message.
struct Outcome {
  bool ok = false;
  nlohmann::json json;
  std::optional<Bytes> bytes;
  std::string error;
};

// Completes one command call exactly once, from any thread. Copies share the
// call; later completions are ignored. A call that every copy dropped without
// completing fails with an error rather than hanging the page.
class Responder {
 public:
  using Sink = std::function<void(Outcome)>;

  explicit Responder(Sink sink);

  void resolve(nlohmann::json value = nullptr) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(std::string message) const;
  bool done() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::bridge
