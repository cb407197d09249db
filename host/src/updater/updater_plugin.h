#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/channel.h"
#include "bridge/plugin.h"
#include "resources/resource_table.h"
#include "updater/updater.h"

namespace corvane::updater {

// "plugin:updater|check", "download", "install" and "download_and_install".
// Each command runs on its own worker thread; updates and downloaded
// packages are host resources the page holds by id.
class UpdaterPlugin : public bridge::Plugin {
 public:
  UpdaterPlugin(UpdaterSettings settings, std::shared_ptr<HttpGetter> http,
                resources::ResourceTable& resources, bridge::ChannelSink channels);
  ~UpdaterPlugin() override;

  std::string_view name() const override { return "updater"; }
  void handle(std::string_view command, const bridge::Invocation& call,
              bridge::Responder reply) override;
  void shutdown() override;

 private:
  void run(bridge::Responder reply, std::function<void(const Updater&)> job);
  std::shared_ptr<Release> release_arg(const bridge::Invocation& call, const char* name) const;
  bridge::Channel channel_arg(const bridge::Invocation& call) const;

  UpdaterSettings settings_;
  std::shared_ptr<HttpGetter> http_;
  resources::ResourceTable& resources_;
  bridge::ChannelSink channels_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace corvane::updater
