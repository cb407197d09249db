/*
 * Runs the desktop host from start to exit. It settles the configuration, hands over to an
 * instance that is already running if there is one, then builds the event queue, bridge, plug-ins
 * and asset scheme, and finally the window that uses them. Work for the window is posted to the
 * main thread and guarded by a shared flag and a shell pointer, both of which are cleared when the
 * window's loop returns. Declaration order matters throughout, because many callbacks hold
 * references to locals of the run.
 */
#include "app/host_app.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/app_origin.h"
#include "app/app_scheme.h"
#include "app/page_bridge.h"
#include "assets/asset_table.h"
#include "bridge/bridge.h"
#include "bridge/wire.h"
#include "desktop/desktop_events.h"
#include "desktop/desktop_plugin.h"
#include "desktop/outside_url.h"
#include "desktop/window_state.h"
#include "platform/notifier.h"
#include "platform/program.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "resources/resource_table.h"

namespace corvane::app {

namespace {

// The web view's web-process module: beside a build's executables, or in
// the library folder of an installed program; none when neither has it.
std::string web_extensions_dir() {
  const auto bin = platform::current_executable().parent_path();
  // The first folder that exists wins. For an executable in /usr/bin these are
  // /usr/bin/web-extensions and then /usr/lib/corvane/web-extensions. The error_code overload
  // makes a failed lookup count as absent instead of throwing.
  for (const auto& dir :
       {bin / "web-extensions", bin.parent_path() / "lib/corvane/web-extensions"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir.string();
  }
  return {};
}

// Draws 32 bytes and writes each as two hex digits, high half first, giving 64 characters; the
// byte 0x3f becomes "3f".
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    const auto byte = device() & 0xff;
    token += kHex[byte >> 4];
    token += kHex[byte & 0xf];
  }
  return token;
}

// The build's extra CA file is optional: a build made before the local
// server first ran has none yet.
std::string read_extra_ca(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Returns 0 after a normal run or a successful handover, and 1 with `error` filled in when the
// shell cannot start or an exception ends the run.
int run_host(const config::AppConfig& base_config, const std::vector<std::string>& arguments,
             HostHooks hooks, std::string& error) {
  config::AppConfig config = base_config;
  if (hooks.server_url) {
    // A test run points everything that named the default server at its own.
    for (auto& endpoint : config.updater.endpoints) {
      // The added slash keeps a server whose name merely begins with the default one from
      // matching. With default S and test server T, "S/latest" becomes "T/latest", while
      // "S2/latest" stays. The loop has to finish before server_url is overwritten below, as it
      // compares with the old value.
      if (endpoint.starts_with(config.server_url + "/")) {
        endpoint = *hooks.server_url + endpoint.substr(config.server_url.size());
      }
    }
    config.server_url = *hooks.server_url;
  }

  // A second start hands its arguments to the first and ends; without the
  // means to tell, this one runs on its own.
  auto claim = platform::claim_instance(
      hooks.instance_name.value_or(platform::instance_name(config.identifier)), arguments);
  // Leaving here, before the shell is initialised, means a second start never brings up any
  // interface of its own.
  if (claim.handed_over) return 0;
  if (!claim.listener)
    std::fprintf(stderr, "corvane: %s; running on its own\n", claim.error.c_str());

  if (!platform::Shell::initialise(error)) return 1;
  const desktop::Opener opener = hooks.opener ? hooks.opener : &platform::launch_default_handler;

  try {
    resources::ResourceTable resources;
    desktop::DesktopEvents events;
    for (auto& message : desktop::launch_messages(arguments)) events.post(std::move(message));

    // Set once the window exists; channel messages and quit go through it.
    platform::Shell* shell = nullptr;
    // Callbacks share ownership of this flag and test it before `shell`, which they hold by
    // reference and which is a local of this function. A task still queued after the window's loop
    // has returned therefore stops at the flag.
    auto alive = std::make_shared<std::atomic<bool>>(true);

    bridge::PluginContext context{
        config,
        resources,
        [alive, &shell](std::uint32_t id, nlohmann::json payload) {
          // The payload is turned into text before posting, so the task carries its own string and
          // the script runs on the main thread whichever thread sent the message.
          platform::post_to_main([alive, &shell, id, text = bridge::dump_json(payload)] {
            if (alive->load() && shell != nullptr)
              shell->evaluate(channel_delivery_script(id, text));
          });
        },
        &platform::post_to_main,
        [alive, &shell] {
          platform::post_to_main([alive, &shell] {
            if (alive->load() && shell != nullptr) shell->quit();
          });
        },
        read_extra_ca(config.extra_ca_file) + "\n" + hooks.extra_ca_pem,
    };
    // Empty of certificates unless one of the sources gave some.
    if (context.extra_ca_pem.find("-----BEGIN") == std::string::npos) context.extra_ca_pem.clear();

    // Declared after the context so that the plug-ins it owns go first.
    bridge::Grants grants = bridge::main_window_grants();
    grants.insert(hooks.extra_grants.begin(), hooks.extra_grants.end());
    // The extra grants must be merged before this line, because the set is moved into the bridge.
    bridge::Bridge bridge(std::move(grants), resources);

    for (const char* name : {"http", "updater", "process", "keyring"}) {
      // A plug-in with no registered factory does not stop the start; its name is recorded with
      // the bridge as unavailable.
      if (const auto* factory = bridge::find_plugin_factory(name)) {
        bridge.add_plugin((*factory)(context));
      } else {
        bridge.add_unavailable(name);
      }
    }
    platform::Notifier notifier(config.product_name,
                                [alive, &shell, &events](const std::string& tag) {
                                  if (!alive->load() || shell == nullptr) return;
                                  shell->present();
                                  events.post({{"type", "notification"}, {"tag", tag}});
                                });
    bridge.add_plugin(
        std::make_unique<desktop::DesktopPlugin>(opener, events, &notifier, context.channels));
    for (const auto& factory : hooks.extra_plugins) bridge.add_plugin(factory(context));

    const assets::AssetTable assets(assets::embedded_assets());
    AppScheme scheme(assets, bridge, random_token(), &platform::post_to_main);

    platform::ShellOptions options;
    options.window = config.window;
    options.scheme = std::string(kAppScheme);
    options.start_url = std::string(kStartUrl);
    options.is_app_url = [](const std::string& url) { return is_app_url(url); };
    options.app_url_prefix = std::string(kAppOrigin) + "/";
    options.web_extensions_dir = web_extensions_dir();
    options.on_page_bytes = hooks.on_page_bytes;
    options.on_print = hooks.on_print;
    options.on_scheme_request = [&scheme](platform::SchemeRequest request,
                                          platform::SchemeResponder respond) {
      scheme.handle(std::move(request), std::move(respond));
    };
    // The page receives the same token that the scheme compares on each command call, so both must
    // come from this one AppScheme.
    options.scripts.push_back({page_bridge_script(config.server_url, scheme.token()), true});
    for (auto& script : hooks.page_scripts_at_end)
      options.scripts.push_back({std::move(script), false});
    // An address that outside_url() rejects is dropped silently; a failure to open an accepted one
    // is only printed, and the run goes on.
    options.on_outside_address = [opener](const std::string& url) {
      const auto checked = desktop::outside_url(url);
      if (!checked) return;
      std::string failure;
      if (!opener(*checked, failure)) std::fprintf(stderr, "corvane: %s\n", failure.c_str());
    };
    const auto state_file = platform::user_config_dir(config.identifier) / "window.json";
    if (!state_file.empty()) {
      options.geometry = desktop::read_window_state(state_file);
      options.on_geometry = [state_file](const platform::WindowGeometry& geometry) {
        desktop::write_window_state(state_file, geometry);
      };
    }

    {
      // The inner scope destroys the window before the scheme, bridge and events that its
      // callbacks refer to.
      platform::Shell window(std::move(options));
      shell = &window;
      // Listening starts only once `shell` is set, so handed-over arguments find a window to
      // present. They are posted to the main thread and become the same launch messages as this
      // process's own arguments.
      if (claim.listener) {
        claim.listener->start([alive, &shell, &events](std::vector<std::string> handed) {
          platform::post_to_main([alive, &shell, &events, handed = std::move(handed)] {
            if (!alive->load() || shell == nullptr) return;
            shell->present();
            for (auto& message : desktop::launch_messages(handed)) events.post(std::move(message));
          });
        });
      }
      window.run();
      // The order counts: the flag and pointer are cleared first so that late tasks do nothing,
      // then the listener goes so that no new arguments arrive, and the bridge shuts down while
      // the window object still exists.
      alive->store(false);
      shell = nullptr;
      claim.listener.reset();
      bridge.shutdown();
    }
    return 0;
  } catch (const std::exception& e) {
    error = e.what();
    return 1;
  }
}

}  // namespace corvane::app
