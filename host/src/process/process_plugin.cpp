/*
 * Answers the restart command by checking the program, scheduling it through restart_at_exit and
 * then asking the host to quit; the new run starts only from the exit handler.
 */
#include "process/process_plugin.h"

#include <memory>
#include <string>

#include "bridge/plugin_registry.h"
#include "platform/program.h"
#include "process/executable.h"

namespace corvane::process {

ProcessPlugin::ProcessPlugin(std::filesystem::path program, std::function<void()> quit)
    : program_(std::move(program)), quit_(std::move(quit)) {}

void ProcessPlugin::handle(std::string_view command, const bridge::Invocation&,
                           bridge::Responder reply) {
  if (command != "restart") {
    throw bridge::CommandError("plugin:process|" + std::string(command) + " is not available");
  }
  // Checked here while the reply can still carry an error; a failure at exit can only be printed
  // to stderr.
  try {
    platform::check_executable(program_);
  } catch (const platform::RestartError& e) {
    throw bridge::CommandError(e.what());
  }
  restart_at_exit(program_);
  // The reply goes out before quit_ is called, because quitting ends the event loop.
  reply.resolve();
  quit_();
}

}  // namespace corvane::process

CORVANE_REGISTER_PLUGIN(process, [](corvane::bridge::PluginContext& ctx) {
  return std::make_unique<corvane::process::ProcessPlugin>(corvane::platform::current_executable(),
                                                           ctx.quit);
})
