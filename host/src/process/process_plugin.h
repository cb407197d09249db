#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "bridge/plugin.h"

namespace corvane::process {

// "plugin:process|restart": ends the event loop and, once the host has shut
// down, runs `program` afresh. No other process command is offered.
class ProcessPlugin : public bridge::Plugin {
 public:
  ProcessPlugin(std::filesystem::path program, std::function<void()> quit);

  std::string_view name() const override { return "process"; }
  void handle(std::string_view command, const bridge::Invocation& call,
              bridge::Responder reply) override;

 private:
  std::filesystem::path program_;
  std::function<void()> quit_;
};

}  // namespace corvane::process
