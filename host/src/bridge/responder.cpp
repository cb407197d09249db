/*
 * Passes a call's outcome to its sink once, however many copies of the Responder exist, because
 * they share one State whose atomic flag lets only the first completion through.
 */
#include "bridge/responder.h"

#include <atomic>

namespace corvane::bridge {

struct Responder::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  // Runs when the last copy goes, on whichever thread released it, so the sink must work from
  // there and must not throw out of a destructor.
  ~State() {
    if (!done.exchange(true)) {
      Outcome outcome;
      outcome.error = "the host dropped the call without an answer";
      sink(std::move(outcome));
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void complete(Outcome outcome) {
    // Sets and reads the flag in one step, so two racing threads cannot both find it clear.
    if (done.exchange(true)) return;
    sink(std::move(outcome));
  }

  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Responder::resolve(nlohmann::json value) const {
  Outcome outcome;
  outcome.ok = true;
  outcome.json = std::move(value);
  state_->complete(std::move(outcome));
}

void Responder::resolve_bytes(Bytes bytes) const {
  Outcome outcome;
  outcome.ok = true;
  outcome.bytes = std::move(bytes);
  state_->complete(std::move(outcome));
}

void Responder::reject(std::string message) const {
  Outcome outcome;
  outcome.error = std::move(message);
  state_->complete(std::move(outcome));
}

bool Responder::done() const { return state_->done.load(); }

}  // namespace corvane::bridge
