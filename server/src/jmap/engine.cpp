/*
 * Turns a JMAP request into its response by checking the request as a whole, running its calls in
 * order and collecting one or more responses for each. Text enters through `process_text`, which
 * parses it and hands over to `process`. Earlier responses are kept because later calls may take
 * arguments from them, which `evaluate_pointer` looks up by path. A fault in the request throws
 * RequestError and ends everything, while a fault in one call becomes an "error" response and the
 * next call still runs. The CallContext is shared by all calls of a request and carries created
 * ids from one to the next.
 */
#include "jmap/engine.h"

#include <algorithm>
#include <vector>

#include "base/json.h"
#include "base/limits.h"

namespace workspace::jmap {

Json RequestError::problem() const {
  return Json{{"type", type}, {"status", status}, {"detail", detail}};
}

// Adding a name again replaces the earlier method. The capability becomes known at the same time,
// so requests may list it in `using` without a separate add_capability call.
void Engine::add(const std::string& name, const std::string& capability, Handler handler) {
  methods_[name] = Method{capability, std::move(handler)};
  capabilities_[capability] = true;
}

namespace {

// Undoes JSON Pointer escaping in one pass from left to right, so decoded text is not decoded
// again: "a~1b" becomes "a/b", and "~01" becomes "~1", not "/". A "~" before anything else is kept
// as it is.
std::string unescape(const std::string& token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// Follows the tokens from position `at`, one level for each call, and returns a copy of the value
// reached once they run out. A step that cannot be taken throws instead of giving null, so a wrong
// path never turns into an empty argument.
Json walk(const Json& value, const std::vector<std::string>& tokens, std::size_t at) {
  if (at == tokens.size()) return value;
  const std::string& token = tokens[at];
  if (value.is_array()) {
    if (token == "*") {
      Json out = Json::array();
      for (const Json& item : value) {
        Json r = walk(item, tokens, at + 1);
        if (r.is_array())
          for (Json& x : r) out.push_back(std::move(x));
        else
          out.push_back(std::move(r));
      }
      return out;
    }
    // std::stoul would also accept leading spaces and signs, so tokens that are not made of digits
    // are refused first.
    if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos)
      throw MethodError("invalidResultReference", "bad array index in path");
    std::size_t index = std::stoul(token);
    if (index >= value.size()) throw MethodError("invalidResultReference", "index out of range");
    return walk(value[index], tokens, at + 1);
  }
  if (value.is_object()) {
    auto it = value.find(token);
    if (it == value.end()) throw MethodError("invalidResultReference", "no member " + token);
    return walk(*it, tokens, at + 1);
  }
  throw MethodError("invalidResultReference", "path goes through a scalar");
}

}  // namespace

// An empty path means the whole value, and any other path must start with "/". Length and number
// of steps are limited before the path is split, which also bounds the recursion in `walk`.
Json evaluate_pointer(const Json& value, const std::string& path) {
  if (path.empty()) return value;
  if (path[0] != '/') throw MethodError("invalidResultReference", "path must start with /");
  if (path.size() > limits::kMaxReferencePathLength ||
      static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) >
          limits::kMaxReferencePathSteps)
    throw MethodError("invalidResultReference", "The result reference path is too long.");
  std::vector<std::string> tokens;
  std::size_t pos = 1;
  // Splits at "/" first and unescapes each piece afterwards, so an escaped slash does not act as a
  // separator: "/a~1b/0" gives the tokens "a/b" and "0".
  while (true) {
    auto slash = path.find('/', pos);
    tokens.push_back(unescape(path.substr(pos, slash == std::string::npos ? slash : slash - pos)));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return walk(value, tokens, 0);
}

Json Engine::process_text(const std::string& body, CallContext& ctx) const {
  bool too_deep = false;
  auto request = parse_json(body, &too_deep);
  // Tested before the missing result, so that a body refused for its depth is reported as a limit
  // and not as bad JSON.
  if (too_deep)
    throw RequestError{400, "urn:ietf:params:jmap:error:limit", "The request nests too deeply."};
  if (!request)
    throw RequestError{400, "urn:ietf:params:jmap:error:notJSON", "The body is not JSON."};
  return process(std::move(*request), ctx);
}

namespace {

// An absent member or one of another type counts as zero. It is not an error here; judging the
// type is left to the method.
std::size_t count_of(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return 0;
  return it->is_array() || it->is_object() ? it->size() : 0;
}

// RFC 8620's maxObjectsInGet and maxObjectsInSet, for every type at once.
void check_object_limits(const std::string& name, const Json& args) {
  // The name must be longer than the tail, so a bare "/get" does not match. The comparison reads
  // the tail up to its terminating zero, so tails have to be string literals or similar.
  auto ends_with = [&](std::string_view tail) {
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail.data()) == 0;
  };
  if (ends_with("/get") && count_of(args, "ids") > limits::kMaxObjectsInGet)
    throw MethodError("requestTooLarge", "At most " + std::to_string(limits::kMaxObjectsInGet) +
                                             " ids may be fetched in one call.");
  // Every method that creates or changes objects: /set, /copy (its `create`)
  // and Email/import (its `emails`).
  std::size_t changed = 0;
  // The three kinds share one limit: 2 creates, 3 updates and 4 destroys count as 9 changes.
  if (ends_with("/set"))
    changed = count_of(args, "create") + count_of(args, "update") + count_of(args, "destroy");
  else if (ends_with("/copy"))
    changed = count_of(args, "create");
  else if (ends_with("/import"))
    changed = count_of(args, "emails");
  if (changed > limits::kMaxObjectsInSet)
    throw MethodError("requestTooLarge", "At most " + std::to_string(limits::kMaxObjectsInSet) +
                                             " objects may be changed in one call.");
}

}  // namespace

// Every check on the request itself is finished before the first call runs. A malformed last call
// therefore cannot end a request whose earlier calls have already changed data.
Json Engine::process(Json request, CallContext& ctx) const {
  const char* not_request = "urn:ietf:params:jmap:error:notRequest";
  if (!request.is_object() || !request.contains("using") || !request["using"].is_array() ||
      !request.contains("methodCalls") || !request["methodCalls"].is_array())
    throw RequestError{400, not_request, "The body is not a JMAP request object."};
  std::map<std::string, bool> in_use;
  // One unknown capability refuses the whole request. Known ones are noted twice: in `in_use` to
  // decide which methods may be called, and in the context for the handlers.
  for (const Json& uri : request["using"]) {
    if (!uri.is_string()) throw RequestError{400, not_request, "`using` holds a non-string."};
    if (!capabilities_.count(uri.get<std::string>()))
      throw RequestError{400, "urn:ietf:params:jmap:error:unknownCapability",
                         "Unknown capability " + uri.get<std::string>() + "."};
    in_use[uri.get<std::string>()] = true;
    ctx.capabilities.insert(uri.get<std::string>());
  }
  Json& calls = request["methodCalls"];
  if (calls.size() > limits::kMaxCallsInRequest)
    throw RequestError{400, "urn:ietf:params:jmap:error:limit", "Too many method calls."};
  for (const Json& call : calls)
    if (!call.is_array() || call.size() != 3 || !call[0].is_string() || !call[1].is_object() ||
        !call[2].is_string())
      throw RequestError{400, not_request, "Each method call must be [name, arguments, id]."};
  // The mere presence of the member decides whether ids are echoed, so an empty object is enough
  // to ask for them. Given ids are loaded before the calls run, and entries that are not strings
  // are skipped.
  bool echo_created = request.contains("createdIds");
  if (request.contains("createdIds") && request["createdIds"].is_object())
    for (auto& [k, v] : request["createdIds"].items())
      if (v.is_string()) ctx.created_ids[k] = v.get<std::string>();

  Json responses = Json::array();
  for (Json& call : calls) {
    const std::string name = call[0].get<std::string>();
    const std::string id = call[2].get<std::string>();
    try {
      auto method = methods_.find(name);
      // A method whose capability is not in `using` is answered as if it did not exist.
      if (method == methods_.end() || !in_use.count(method->second.capability))
        throw MethodError("unknownMethod", "Unknown method " + name + ".");
      Json& given = call[1];
      Json args = Json::object();
      for (auto& [key, value] : given.items()) {
        // Plain arguments are moved across, and those starting with "#" are resolved below. Giving
        // both forms is caught when the plain key is visited, so the order of the keys does not
        // matter.
        if (key.empty() || key[0] != '#') {
          if (given.contains("#" + key))
            throw MethodError("invalidArguments", "Both " + key + " and #" + key + " given.");
          args[key] = std::move(value);
          continue;
        }
        if (!value.is_object() || !value.contains("resultOf") || !value["resultOf"].is_string() ||
            !value.contains("name") || !value["name"].is_string() || !value.contains("path") ||
            !value["path"].is_string())
          throw MethodError("invalidResultReference", "Malformed result reference.");
        const Json* source = nullptr;
        // Responses have the form [name, payload, call id]. The first one with the wanted id is
        // taken, which is the method's own answer, since implicit responses with the same id come
        // after it.
        for (const Json& r : responses)
          if (r[2] == value["resultOf"]) {
            source = &r;
            break;
          }
        // A reference to a failed call, or to one not made, resolves to nothing.
        if (!source || (*source)[0] == "error" || (*source)[0] != value["name"])
          throw MethodError("invalidResultReference",
                            "No successful result of " + value["name"].get<std::string>() + ".");
        args[key.substr(1)] = evaluate_pointer((*source)[1], value["path"].get<std::string>());
      }
      // Must come after references are resolved, because an id list taken from an earlier result
      // counts towards the limits too.
      check_object_limits(name, args);
      // A method that throws skips the clearing below, so what it left behind is removed here
      // before it could be attached to the next call.
      ctx.implicit.clear();
      Json result = method->second.handler(args, ctx);
      responses.push_back(Json::array({name, std::move(result), id}));
      for (auto& [implicit_name, payload] : ctx.implicit)
        responses.push_back(Json::array({implicit_name, std::move(payload), id}));
      ctx.implicit.clear();
    } catch (const MethodError& e) {
      // The handlers go from special to general: MethodError and the JSON type error both derive
      // from std::exception and would otherwise be reported as serverFail. Whatever the call had
      // changed before it threw stays changed.
      Json err{{"type", e.type()}};
      if (*e.what()) err["description"] = e.what();
      responses.push_back(Json::array({"error", err, id}));
    } catch (const Json::type_error& e) {
      // An argument of the wrong type met a typed read in the method.
      responses.push_back(Json::array(
          {"error",
           Json{{"type", "invalidArguments"},
                {"description", std::string("An argument has the wrong type: ") + e.what()}},
           id}));
    } catch (const std::exception& e) {
      responses.push_back(
          Json::array({"error", Json{{"type", "serverFail"}, {"description", e.what()}}, id}));
    }
  }
  Json out{{"methodResponses", responses}};
  // Holds the ids the client sent together with those the methods added during this request.
  if (echo_created) out["createdIds"] = ctx.created_ids;
  return out;
}

}  // namespace workspace::jmap
