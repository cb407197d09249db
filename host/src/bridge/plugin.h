#pragma once

#include <string_view>

#include "bridge/invocation.h"
#include "bridge/responder.h"

namespace corvane::bridge {

// A group of host commands, "plugin:<name()>|<command>". The bridge calls
// handle() on the main thread only for commands the capability grants.
// handle() must not block: long work runs on a worker thread that completes
// `reply` from there. Throwing CommandError from handle() rejects the call.
class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;
  virtual void handle(std::string_view command, const Invocation& call, Responder reply) = 0;
  // Called on the main thread once the window has closed, before the plug-in
  // is destroyed: stop workers and fail whatever is still pending.
  virtual void shutdown() {}
};

}  // namespace corvane::bridge
