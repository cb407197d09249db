/*
 * Chains the registered steps over a message: each receives the previous one's output, and with
 * none registered the message comes back unchanged.
 */
#include "app/outgoing_steps.h"

#include <vector>

namespace workspace {

namespace {
std::vector<OutgoingStep>& steps() {
  static std::vector<OutgoingStep> registered;
  return registered;
}
}  // namespace

void register_outgoing_step(OutgoingStep step) { steps().push_back(std::move(step)); }

std::string run_outgoing_steps(App& app, const std::string& mail_from, std::string rfc822) {
  for (const auto& step : steps()) rfc822 = step(app, mail_from, rfc822);
  return rfc822;
}

}  // namespace workspace
