// "plugin:keyring|get" {key} -> text or null, "plugin:keyring|set" {key,
// value} -> null, "plugin:keyring|delete" {key} -> null: the system keyring,
// where the interface keeps the remembered refresh token. Values are never
// logged or put into error texts.
#include <memory>

#include "bridge/plugin.h"
#include "bridge/plugin_context.h"
#include "bridge/plugin_registry.h"
#include "platform/secret_store.h"

namespace corvane::keyring {

namespace {

using bridge::CommandError;

// Both limits are inclusive: a key of size 200 passes and 201 is refused; a value may reach 65536.
constexpr std::size_t kMaxKey = 200;
constexpr std::size_t kMaxValue = 64 * 1024;

// Bad arguments throw CommandError before the store is touched, while failures of the store reject
// the reply. Each callback captures its own copy of the reply, so it does not depend on handle
// still being on the stack.
class KeyringPlugin final : public bridge::Plugin {
 public:
  explicit KeyringPlugin(std::string application) : store_(std::move(application)) {}

  std::string_view name() const override { return "keyring"; }

  void handle(std::string_view command, const bridge::Invocation& call,
              bridge::Responder reply) override {
    const auto key = call.string_arg("key");
    // Checked before the command is looked at, so an unknown command with a bad key throws here
    // and never reaches the rejection at the end.
    if (key.empty() || key.size() > kMaxKey) {
      throw CommandError(call.command + ": the key must be 1 to 200 characters");
    }
    if (command == "get") {
      store_.lookup(key, [reply](std::optional<std::string> value, std::string error) {
        if (!error.empty()) return reply.reject(error);
        // A missing entry is a normal result and resolves to null. The test is for presence, so an
        // empty string would resolve as "" and not as null.
        reply.resolve(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
      });
    } else if (command == "set") {
      const auto value = call.string_arg("value");
      if (value.size() > kMaxValue) throw CommandError(call.command + ": the value is too long");
      store_.store(key, value, [reply](std::string error) {
        if (!error.empty()) return reply.reject(error);
        reply.resolve();
      });
    } else if (command == "delete") {
      store_.remove(key, [reply](std::string error) {
        if (!error.empty()) return reply.reject(error);
        reply.resolve();
      });
    } else {
      reply.reject("command " + call.command + " is not available");
    }
  }

 private:
  platform::SecretStore store_;
};

std::unique_ptr<bridge::Plugin> make_keyring_plugin(bridge::PluginContext& context) {
  return std::make_unique<KeyringPlugin>(context.config.identifier);
}

}  // namespace
}  // namespace corvane::keyring

CORVANE_REGISTER_PLUGIN(keyring, &corvane::keyring::make_keyring_plugin)
