#include "updater/updater_plugin.h"

#include <nlohmann/json.hpp>

#include "bridge/plugin_context.h"
#include "bridge/plugin_registry.h"
#include "platform/program.h"
#include "updater/scoped_http.h"

namespace corvane::updater {
namespace {

using nlohmann::json;

struct UpdateResource : resources::Resource {
  explicit UpdateResource(Release r) : release(std::make_shared<Release>(std::move(r))) {}
  std::shared_ptr<Release> release;
};

// A downloaded package whose signature has been checked.
struct PackageResource : resources::Resource {
  PackageResource(std::shared_ptr<Release> r, std::vector<std::uint8_t> b)
      : release(std::move(r)), bytes(std::move(b)) {}
  std::shared_ptr<Release> release;
  std::vector<std::uint8_t> bytes;
};

RequestOptions options_arg(const bridge::Invocation& call) {
  RequestOptions options;
  if (const auto* headers = call.find("headers")) {
    if (!headers->is_array())
      throw bridge::CommandError(call.command + ": argument 'headers' must be a list");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        throw bridge::CommandError(call.command +
                                   ": each header must be a [name, value] pair of texts");
      }
      options.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const auto* timeout = call.find("timeout")) {
    if (!timeout->is_number() || timeout->get<double>() <= 0) {
      throw bridge::CommandError(call.command +
                                 ": argument 'timeout' must be a positive number of milliseconds");
    }
    options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout->get<double>()));
  }
  return options;
}

json update_record(std::uint32_t rid, const Release& release) {
  const auto& m = release.manifest;
  json raw = json::parse(m.raw_json, nullptr, false);
  return {
      {"rid", rid},
      {"currentVersion", release.current_version},
      {"version", m.version_text},
      {"date", m.pub_date.empty() ? json(nullptr) : json(m.pub_date)},
      {"body", m.notes.empty() ? json(nullptr) : json(m.notes)},
      {"rawJson", raw.is_discarded() ? json(nullptr) : raw},
  };
}

DownloadEvents channel_events(std::shared_ptr<bridge::Channel> channel) {
  DownloadEvents events;
  events.started = [channel](std::optional<std::uint64_t> length) {
    channel->send({{"event", "Started"},
                   {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  };
  events.progress = [channel](std::size_t chunk) {
    channel->send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  events.finished = [channel] { channel->send({{"event", "Finished"}}); };
  return events;
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, std::shared_ptr<HttpGetter> http,
                             resources::ResourceTable& resources, bridge::ChannelSink channels)
    : settings_(std::move(settings)),
      http_(std::move(http)),
      resources_(resources),
      channels_(std::move(channels)) {}

UpdaterPlugin::~UpdaterPlugin() { shutdown(); }

void UpdaterPlugin::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  http_->cancel_all();
  for (auto& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

void UpdaterPlugin::run(bridge::Responder reply, std::function<void(const Updater&)> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    reply.reject("the updater is shutting down");
    return;
  }
  workers_.emplace_back([this, reply, job = std::move(job)] {
    try {
      // Made per call so a missing key or endpoint fails the call, not the host.
      const Updater updater(settings_, http_);
      job(updater);
    } catch (const std::exception& e) {
      reply.reject(e.what());
    }
  });
}

std::shared_ptr<Release> UpdaterPlugin::release_arg(const bridge::Invocation& call,
                                                    const char* name) const {
  const auto rid = call.rid_arg(name);
  const auto update = resources_.get<UpdateResource>(rid);
  if (!update)
    throw bridge::CommandError(call.command + ": no update with resource id " +
                               std::to_string(rid));
  return update->release;
}

bridge::Channel UpdaterPlugin::channel_arg(const bridge::Invocation& call) const {
  const auto* value = call.find("onEvent");
  auto channel = value ? bridge::Channel::from_arg(*value, channels_) : std::nullopt;
  if (!channel) throw bridge::CommandError(call.command + ": argument 'onEvent' must be a channel");
  return *channel;
}

void UpdaterPlugin::handle(std::string_view command, const bridge::Invocation& call,
                           bridge::Responder reply) {
  if (command == "check") {
    run(reply, [this, reply, options = options_arg(call)](const Updater& updater) {
      auto release = updater.check(options);
      if (!release) {
        reply.resolve(nullptr);
        return;
      }
      auto update = std::make_shared<UpdateResource>(std::move(*release));
      const auto rid = resources_.add(update);
      reply.resolve(update_record(rid, *update->release));
    });
  } else if (command == "download" || command == "download_and_install") {
    auto release = release_arg(call, "rid");
    auto channel = std::make_shared<bridge::Channel>(channel_arg(call));
    const bool install = command == "download_and_install";
    run(reply, [this, reply, release, channel, install,
                options = options_arg(call)](const Updater& updater) {
      std::vector<std::uint8_t> bytes;
      try {
        bytes = updater.download(*release, options, channel_events(channel));
      } catch (...) {
        channel->close();
        throw;
      }
      channel->close();
      if (install) {
        updater.install(*release, bytes);
        reply.resolve(nullptr);
      } else {
        reply.resolve(resources_.add(std::make_shared<PackageResource>(release, std::move(bytes))));
      }
    });
  } else if (command == "install") {
    auto release = release_arg(call, "updateRid");
    const auto bytes_rid = call.rid_arg("bytesRid");
    auto package = std::dynamic_pointer_cast<PackageResource>(resources_.find(bytes_rid));
    if (!package || package->release != release) {
      throw bridge::CommandError(call.command +
                                 ": no downloaded package of this update with resource id " +
                                 std::to_string(bytes_rid));
    }
    resources_.take(bytes_rid);
    run(reply, [reply, release, package](const Updater& updater) {
      updater.install(*release, package->bytes);
      reply.resolve(nullptr);
    });
  } else {
    throw bridge::CommandError("plugin:updater|" + std::string(command) + " is not available");
  }
}

}  // namespace corvane::updater

namespace corvane::updater {
namespace {

std::unique_ptr<bridge::Plugin> make_updater_plugin(bridge::PluginContext& context) {
  UpdaterSettings settings;
  settings.endpoints = context.config.updater.endpoints;
  settings.public_key = context.config.updater.public_key;
  settings.current_version = context.config.updater.current_version;
  settings.platform = std::string(current_platform());
  settings.install_target = platform::current_executable();
  auto http = std::make_shared<ScopedHttpGetter>(
      std::make_shared<http::UrlScope>(context.config.server_url),
      std::make_shared<http::TlsTrust>(context.extra_ca_pem));
  return std::make_unique<UpdaterPlugin>(std::move(settings), std::move(http), context.resources,
                                         context.channels);
}

}  // namespace
}  // namespace corvane::updater

CORVANE_REGISTER_PLUGIN(updater, &corvane::updater::make_updater_plugin)
