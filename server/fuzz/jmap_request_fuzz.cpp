// The JMAP request engine on arbitrary request bodies: parsing (depth
// bounded), the request's shape, `using`, result references and their paths,
// per-call limits and the turning of failures into error answers. Methods
// here read their arguments the way the real ones do (typed reads that throw
// on a wrong type), so argument validation is reached too. Only a
// RequestError may leave the engine; the answer must always serialise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "jmap/engine.h"

namespace {

using workspace::jmap::CallContext;
using workspace::jmap::Engine;
using workspace::jmap::Json;
using workspace::jmap::MethodError;

Json echo(const Json& args, CallContext&) {
  // Typed reads like a real method's: wrong types throw Json::type_error.
  Json out{{"accountId", args.value("accountId", std::string())}};
  if (args.contains("ids") && !args["ids"].is_null()) {
    Json list = Json::array();
    for (const auto& id : args["ids"]) list.push_back({{"id", id.get<std::string>()}});
    out["list"] = list;
  }
  if (args.contains("position")) out["position"] = args["position"].get<std::int64_t>();
  return out;
}

Json create(const Json& args, CallContext& ctx) {
  Json created = Json::object();
  for (const char* key : {"create", "emails"}) {
    if (!args.contains(key)) continue;
    if (!args[key].is_object()) throw MethodError("invalidArguments", "not an object");
    for (auto& [cid, obj] : args[key].items()) {
      std::string id = "M" + std::to_string(ctx.created_ids.size());
      ctx.created_ids[cid] = id;
      created[cid] = {{"id", id}, {"size", obj.is_object() ? obj.size() : 0}};
    }
  }
  if (args.value("onSuccessDestroyOriginal", false))
    ctx.implicit.emplace_back("Email/set", Json{{"destroyed", Json::array()}});
  return {{"created", created}};
}

Json busy(const Json& args, CallContext&) {
  // What the server's methods throw when the database stays busy.
  if (args.value("busy", false))
    throw workspace::jmap::RequestError{503, workspace::jmap::kServerUnavailable, "busy"};
  if (args.value("fail", false)) throw std::runtime_error("failed");
  return Json::object();
}

const Engine& engine() {
  static const Engine e = [] {
    Engine built;
    built.add_capability(workspace::jmap::kCore);
    built.add("Mailbox/get", workspace::jmap::kMail, echo);
    built.add("Email/query", workspace::jmap::kMail, echo);
    built.add("Email/set", workspace::jmap::kMail, create);
    built.add("Email/copy", workspace::jmap::kMail, create);
    built.add("Email/import", workspace::jmap::kMail, create);
    built.add("Contact/set", workspace::jmap::kContacts, create);
    built.add("Thread/get", workspace::jmap::kMail, busy);
    return built;
  }();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  CallContext ctx;
  try {
    Json out = engine().process_text(body, ctx);
    (void)out.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const workspace::jmap::RequestError& e) {
    (void)e.problem().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return 0;
}
