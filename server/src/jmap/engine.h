#pragma once

// The JMAP method-call engine: checks `using`, resolves back-references,
// dispatches each call and turns failures into RFC 8620 error responses.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace workspace::jmap {

using Json = nlohmann::json;

inline constexpr const char* kCore = "urn:ietf:params:jmap:core";
inline constexpr const char* kMail = "urn:ietf:params:jmap:mail";
inline constexpr const char* kSubmission = "urn:ietf:params:jmap:submission";
inline constexpr const char* kCategories = "urn:kiv:params:jmap:categories";
inline constexpr const char* kContacts = "urn:ietf:params:jmap:contacts";

// The type of a 503 answer: the server's resources stayed busy before the
// request changed anything, so it may be sent again as it is.
inline constexpr const char* kServerUnavailable = "urn:ietf:params:jmap:error:serverUnavailable";

// A method-level failure; becomes ["error", {type, description}, callId].
class MethodError : public std::runtime_error {
 public:
  MethodError(std::string type, const std::string& description = "")
      : std::runtime_error(description), type_(std::move(type)) {}
  const std::string& type() const { return type_; }

 private:
  std::string type_;
};

// A request-level failure; becomes an RFC 7807 problem answer. Not a
// std::exception: thrown by a method, it passes every per-call handler and
// ends the whole request.
struct RequestError {
  int status;
  std::string type;  // full URN
  std::string detail;
  Json problem() const;
};

// Per-request state a handler may use; the caller's context is opaque to the
// engine and reached through `user`.
struct CallContext {
  void* user = nullptr;
  std::map<std::string, std::string> created_ids;  // creation id -> server id
  std::set<std::string> capabilities;              // the request's `using`
  // Responses a method makes on its own after its answer, with the same call
  // id (Email/copy's Email/set when destroying the originals): name, payload.
  std::vector<std::pair<std::string, Json>> implicit;
};

using Handler = std::function<Json(const Json& args, CallContext& ctx)>;

class Engine {
 public:
  // Registers a method that needs the given capability in `using`.
  void add(const std::string& name, const std::string& capability, Handler handler);
  // Capabilities this engine knows.
  void add_capability(const std::string& uri) { capabilities_[uri] = true; }

  // Runs a whole request. Throws RequestError for request-level problems.
  Json process(Json request, CallContext& ctx) const;
  // Parses the body first (notJSON / notRequest on bad input; limit when it
  // nests too deeply).
  Json process_text(const std::string& body, CallContext& ctx) const;

 private:
  struct Method {
    std::string capability;
    Handler handler;
  };
  std::map<std::string, Method> methods_;
  std::map<std::string, bool> capabilities_;
};

// Evaluates an RFC 8620 result-reference path (JSON pointer with "*").
// Throws MethodError("invalidResultReference") when it does not resolve.
Json evaluate_pointer(const Json& value, const std::string& path);

}  // namespace workspace::jmap
