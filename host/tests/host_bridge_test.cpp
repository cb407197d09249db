/*
 * Tests the path of a command from its wire form to its answer. Wire decodes an envelope into an
 * Invocation, the Bridge checks the command against its grants and passes it to the plugin of that
 * name, and a Responder carries back one Outcome, which is encoded again. Channels, which send
 * numbered messages to the page, and the closing of resources by id are covered as well. The
 * plugins and resources here are small recorders, so the tests can see what reached them.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/bridge.h"
#include "bridge/channel.h"
#include "bridge/wire.h"
#include "resources/resource_table.h"

using namespace corvane::bridge;
using corvane::resources::Resource;
using corvane::resources::ResourceTable;

namespace {

// Records the commands it receives and answers with their arguments.
class EchoPlugin final : public Plugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Records the command before anything else, so that seen also shows calls that fail. For "fail"
  // it throws without touching reply, which leaves the answer to the bridge.
  void handle(std::string_view command, const Invocation& call, Responder reply) override {
    seen.emplace_back(command);
    if (command == "fail") throw CommandError("it failed");
    reply.resolve(call.args);
  }
  void shutdown() override { shut_down = true; }
  std::vector<std::string> seen;
  bool shut_down = false;

 private:
  std::string name_;
};

// Counts in the test's own variable, so the count can still be read after the resource is gone;
// that variable has to outlive the resource.
class Closable final : public Resource {
 public:
  explicit Closable(int& closed) : closed_(closed) {}
  void close() override { ++closed_; }

 private:
  int& closed_;
};

// Expects dispatch to answer before it returns, since result is read right afterwards. An
// unanswered call is reported as a failure and gives a default Outcome instead of reading an empty
// optional.
Outcome call(Bridge& bridge, const std::string& command,
             nlohmann::json args = nlohmann::json::object()) {
  std::optional<Outcome> result;
  Invocation invocation;
  invocation.command = command;
  invocation.args = std::move(args);
  bridge.dispatch(invocation, Responder([&result](Outcome o) { result = std::move(o); }));
  EXPECT_TRUE(result.has_value()) << command << " was not answered";
  return result.value_or(Outcome{});
}

Bytes envelope(const std::string& head, const Bytes& tail = {}) {
  Bytes body;
  body.reserve(4 + head.size() + tail.size());
  // The head's length goes first in four bytes, highest byte first: a head of 20 bytes gives 0, 0,
  // 0, 20.
  for (int shift : {24, 16, 8, 0}) body.push_back(static_cast<std::uint8_t>(head.size() >> shift));
  for (char c : head) body.push_back(static_cast<std::uint8_t>(c));
  for (auto b : tail) body.push_back(b);
  return body;
}

}  // namespace

TEST(Bridge, DispatchesGrantedCommandsAndRefusesEveryOther) {
  ResourceTable resources;
  Bridge bridge(main_window_grants(), resources);
  auto http = std::make_unique<EchoPlugin>("http");
  // The bridge takes ownership of the plugin below; this plain pointer only serves to look at what
  // the plugin has seen.
  auto* http_plugin = http.get();
  bridge.add_plugin(std::move(http));
  bridge.add_plugin(std::make_unique<EchoPlugin>("process"));

  const auto ok = call(bridge, "plugin:http|fetch", {{"a", 1}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.json, nlohmann::json({{"a", 1}}));
  EXPECT_EQ(http_plugin->seen, std::vector<std::string>{"fetch"});

  // The process plugin is registered, so its refusal comes from the grants and not from a missing
  // plugin. The other names show that matching is exact in case, prefix and trailing space; that
  // space is why one message has two in a row.
  const struct {
    const char* command;
    const char* error;
  } refused[] = {
      {"plugin:process|exit", "command plugin:process|exit is not allowed"},
      {"plugin:http|fetchx", "command plugin:http|fetchx is not allowed"},
      {"plugin:shell|open", "command plugin:shell|open is not allowed"},
      {"plugin:HTTP|fetch", "command plugin:HTTP|fetch is not allowed"},
      {"plugin:http|fetch ", "command plugin:http|fetch  is not allowed"},
      {"http|fetch", "command http|fetch is not allowed"},
      {"", "command  is not allowed"},
  };
  for (const auto& r : refused) {
    const auto outcome = call(bridge, r.command);
    EXPECT_FALSE(outcome.ok) << r.command;
    EXPECT_EQ(outcome.error, r.error);
  }
  // Still only the fetch from above: none of the refused commands reached the plugin.
  EXPECT_EQ(http_plugin->seen.size(), 1u);
}

TEST(Bridge, GrantedCommandsOfAMissingPluginFailClearly) {
  ResourceTable resources;
  Bridge bridge(main_window_grants(), resources);
  // A plugin declared unavailable gets a message that names it, while a granted command whose
  // plugin nobody declared gets the general one.
  bridge.add_unavailable("updater");
  const auto outcome = call(bridge, "plugin:updater|check");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "plugin updater is not available in this build");
  EXPECT_EQ(call(bridge, "plugin:keyring|get", {{"key", "k"}}).error,
            "command plugin:keyring|get is not available");
}

TEST(Bridge, KeepsTheFirstPluginOfAName) {
  ResourceTable resources;
  Bridge bridge(main_window_grants(), resources);
  bridge.add_unavailable("http");
  bridge.add_plugin(std::make_unique<EchoPlugin>("http"));
  EXPECT_FALSE(call(bridge, "plugin:http|fetch").ok);
}

TEST(Bridge, TurnsAThrownCommandErrorIntoTheCallsError) {
  ResourceTable resources;
  // Needs its own grant list, because the command must pass the grant check before the plugin can
  // throw.
  Bridge bridge({"plugin:http|fail"}, resources);
  bridge.add_plugin(std::make_unique<EchoPlugin>("http"));
  const auto outcome = call(bridge, "plugin:http|fail");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "it failed");
}

TEST(Bridge, ClosesResourcesByRid) {
  ResourceTable resources;
  Bridge bridge(main_window_grants(), resources);
  int closed = 0;
  const auto rid = resources.add(std::make_shared<Closable>(closed));
  EXPECT_TRUE(call(bridge, "plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_EQ(closed, 1);
  const auto again = call(bridge, "plugin:resources|close", {{"rid", rid}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "unknown resource id " + std::to_string(rid));
  // An id must be a non-negative number; the text "1" is not converted.
  EXPECT_FALSE(call(bridge, "plugin:resources|close", {{"rid", "1"}}).ok);
  EXPECT_FALSE(call(bridge, "plugin:resources|close", {{"rid", -1}}).ok);
}

TEST(Bridge, ShutdownStopsPluginsAndReleasesResources) {
  ResourceTable resources;
  int closed = 0;
  resources.add(std::make_shared<Closable>(closed));
  Bridge bridge(main_window_grants(), resources);
  auto plugin = std::make_unique<EchoPlugin>("http");
  auto* http = plugin.get();
  bridge.add_plugin(std::move(plugin));
  bridge.shutdown();
  EXPECT_TRUE(http->shut_down);
  EXPECT_EQ(closed, 1);
  // After shutdown the command is still granted but has no plugin to go to, so the error is the
  // one for a missing plugin.
  EXPECT_EQ(call(bridge, "plugin:http|fetch").error, "command plugin:http|fetch is not available");
}

TEST(Responder, AnswersOnceAndFailsACallDroppedUnanswered) {
  std::vector<Outcome> outcomes;
  {
    Responder reply([&outcomes](Outcome o) { outcomes.push_back(std::move(o)); });
    // The first answer wins: the later reject is dropped, and so is the answer the destructor
    // would give to an unanswered call.
    reply.resolve(1);
    reply.reject("late");
  }
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok);
  {
    Responder dropped([&outcomes](Outcome o) { outcomes.push_back(std::move(o)); });
  }
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[1].ok);
}

TEST(Wire, DecodesCommandArgumentsAndRawBytes) {
  const Bytes blobs = {1, 2, 3, 0, 255};
  // The sizes [2,3] cut the five raw bytes into {1, 2} and {3, 0, 255}, so {"$bytes":1} yields the
  // second group.
  const auto call = decode_invocation(envelope(
      R"({"command":"plugin:http|fetch","args":{"clientConfig":{"data":{"$bytes":1}}},"blobs":[2,3]})",
      blobs));
  EXPECT_EQ(call.command, "plugin:http|fetch");
  ASSERT_EQ(call.blobs.size(), 2u);
  EXPECT_EQ(call.bytes_from(call.args["clientConfig"]["data"]), (Bytes{3, 0, 255}));
  // Bytes may also come as a plain array of numbers. 256 does not fit a byte, and index 2 lies
  // past the two blobs; both must throw.
  EXPECT_EQ(call.bytes_from(nlohmann::json::array({0, 128, 255})), (Bytes{0, 128, 255}));
  EXPECT_THROW(call.bytes_from(nlohmann::json::array({256})), CommandError);
  EXPECT_THROW(call.bytes_from(nlohmann::json({{"$bytes", 2}})), CommandError);
}

TEST(Wire, RefusesMalformedEnvelopes) {
  // The first three are cut short: no length, three of its four bytes, and a length of 50 with two
  // bytes following. In the last three the blob sizes do not add up to the raw bytes present,
  // since too few and too many are both refused.
  const Bytes cases[] = {
      {},
      {0, 0, 0},
      {0, 0, 0, 50, '{', '}'},
      envelope("not json"),
      envelope(R"({"args":{}})"),
      envelope(R"({"command":"x","args":[]})"),
      envelope(R"({"command":"x","blobs":[4]})", {1, 2}),
      envelope(R"({"command":"x","blobs":[1]})", {1, 2}),
      envelope(R"({"command":"x"})", {1}),
  };
  for (const auto& body : cases) EXPECT_THROW(decode_invocation(body), CommandError);
}

TEST(Wire, EncodesJsonBytesAndErrors) {
  Outcome bytes{true, nullptr, Bytes{9, 1}, {}};
  EXPECT_EQ(encode_outcome(bytes).content_type, "application/octet-stream");
  EXPECT_EQ(encode_outcome(bytes).body, (Bytes{9, 1}));
  // The byte 0xff is not valid UTF-8, which the JSON library refuses to write by default. The
  // encoder must still produce a body that parses.
  Outcome error{false, nullptr, std::nullopt, "no \xff"};
  const auto wire = encode_outcome(error);
  EXPECT_EQ(wire.status, 400);
  const auto parsed = nlohmann::json::parse(wire.body.begin(), wire.body.end(), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded());
}

TEST(Channel, NumbersMessagesAndEndsWithTheNextIndex) {
  std::vector<std::pair<std::uint32_t, nlohmann::json>> sent;
  auto channel =
      Channel::from_arg("__CHANNEL__:42", [&sent](std::uint32_t id, nlohmann::json payload) {
        sent.emplace_back(id, std::move(payload));
      });
  ASSERT_TRUE(channel.has_value());
  channel->send({{"event", "Started"}});
  channel->send({{"event", "Progress"}});
  // Closing takes the next number, 2, so the receiver can tell that messages 0 and 1 came before
  // the end. Anything sent afterwards is dropped.
  channel->close();
  channel->send({{"event", "late"}});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, 42u);
  EXPECT_EQ(sent[0].second, nlohmann::json({{"index", 0}, {"message", {{"event", "Started"}}}}));
  EXPECT_EQ(sent[1].second["index"], 1);
  EXPECT_EQ(sent[2].second, nlohmann::json({{"index", 2}, {"end", true}}));
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:1x", "CHANNEL:1"}) {
    EXPECT_FALSE(Channel::from_arg(bad, [](std::uint32_t, nlohmann::json) {}).has_value()) << bad;
  }
}
