#pragma once

// Steps that every message for outside recipients goes through before it
// leaves the server (DKIM signing, ...): message in, message out, in the order
// registered. App::write_outbox runs them. A module registers its step once at
// namespace scope:
//
//   static workspace::OutgoingStepRegistrar sign([](App& app, const std::string& mail_from,
//                                                   const std::string& rfc822) { ... });

#include <functional>
#include <string>

namespace workspace {

class App;

using OutgoingStep =
    std::function<std::string(App&, const std::string& mail_from, const std::string& rfc822)>;

void register_outgoing_step(OutgoingStep step);
std::string run_outgoing_steps(App& app, const std::string& mail_from, std::string rfc822);

struct OutgoingStepRegistrar {
  explicit OutgoingStepRegistrar(OutgoingStep step) { register_outgoing_step(std::move(step)); }
};

}  // namespace workspace
