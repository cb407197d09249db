#pragma once

#include <functional>

#include "bridge/channel.h"
#include "config/app_config.h"
#include "resources/resource_table.h"

namespace corvane::bridge {

// What the host gives each plug-in when it is made.
struct PluginContext {
  const config::AppConfig& config;
  resources::ResourceTable& resources;
  // Delivers channel payloads to the page; pass it to Channel::from_arg.
  ChannelSink channels;
  // Runs `task` on the main thread soon; callable from any thread.
  std::function<void(std::function<void()>)> post_to_main;
  // Ends the event loop: the window closes and the process leaves main().
  std::function<void()> quit;
  // PEM text of certificates trusted in addition to the system store.
  std::string extra_ca_pem;
};

}  // namespace corvane::bridge
