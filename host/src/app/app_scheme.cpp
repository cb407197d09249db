/*
 * Turns each request on the app's scheme into one answer. Requests for the invoke path go through
 * the method, origin and token checks, are decoded and passed to the bridge, and their outcome is
 * posted to the main thread before it is sent; other paths are looked up in the embedded assets
 * and answered at once. Both routes take their headers from one helper, so errors carry the
 * content policy as well.
 */
#include "app/app_scheme.h"

#include <algorithm>
#include <memory>

#include "app/app_origin.h"
#include "bridge/wire.h"

namespace corvane::app {

namespace {

// Headers on every answer of the scheme.
platform::HeaderPairs answer_headers(const std::string& content_type) {
  return {{"Content-Type", content_type},
          {"X-Content-Type-Options", "nosniff"},
          {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
          {"Referrer-Policy", std::string(kReferrerPolicy)}};
}

platform::SchemeResponse text_response(int status, const std::string& text) {
  platform::SchemeResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.headers = answer_headers(response.content_type);
  response.body.assign(text.begin(), text.end());
  return response;
}

platform::SchemeResponse error_response(int status, const std::string& message) {
  platform::SchemeResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.headers = answer_headers(response.content_type);
  const auto text = bridge::dump_json({{"error", message}});
  response.body.assign(text.begin(), text.end());
  return response;
}

// Header names are compared without regard to case, and the first match wins. A missing header
// gives an empty string, so callers cannot tell it from one sent empty.
std::string header(const platform::SchemeRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

// Compares without stopping at the first difference.
bool same_secret(const std::string& a, const std::string& b) {
  // Only a difference in length ends the comparison early. After that each pair of bytes adds its
  // differing bits to diff: 'a' against 'c' gives 0x61 ^ 0x63 = 0x02, and no later byte can clear
  // it.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

AppScheme::AppScheme(const assets::AssetTable& assets, bridge::Bridge& bridge, std::string token,
                     PostToMain post_to_main)
    : assets_(assets),
      bridge_(bridge),
      token_(std::move(token)),
      post_to_main_(std::move(post_to_main)) {}

void AppScheme::handle(platform::SchemeRequest request, platform::SchemeResponder respond) {
  // This test must come before the method check, which would turn away the POST requests that
  // command calls use.
  if (request.path == kInvokePath) return invoke(request, std::move(respond));
  if (request.method != "GET" && request.method != "HEAD") {
    return respond(text_response(405, "method not allowed"));
  }
  respond(serve_asset(request));
}

platform::SchemeResponse AppScheme::serve_asset(const platform::SchemeRequest& request) const {
  std::optional<assets::Asset> asset;
  // A load that throws becomes a 500 with the exception's text, while an empty result means there
  // is no such file and becomes a 404.
  try {
    asset = assets_.load(request.path == "/" ? "/index.html" : request.path);
  } catch (const std::exception& e) {
    return text_response(500, e.what());
  }
  if (!asset) return text_response(404, "not found");
  platform::SchemeResponse response;
  response.content_type = asset->content_type;
  response.headers = answer_headers(asset->content_type);
  // A HEAD answer keeps the status and headers of the matching GET but leaves the body empty.
  if (request.method != "HEAD") response.body = std::move(asset->bytes);
  return response;
}

void AppScheme::invoke(const platform::SchemeRequest& request, platform::SchemeResponder respond) {
  if (request.method != "POST")
    return respond(error_response(405, "command calls are POST requests"));
  // A call made by a document of another origin (an opaque sandboxed frame
  // says "null") is refused even if it carries the token.
  const auto origin = header(request, "origin");
  // A request without an Origin header passes the origin test, since header() then returns an
  // empty string; it must still come from the app's page and carry the token.
  if (!request.from_app_page || (!origin.empty() && origin != kAppOrigin) ||
      !same_secret(header(request, "x-corvane-bridge"), token_)) {
    return respond(error_response(403, "command calls are accepted only from the app's own page"));
  }
  bridge::Invocation call;
  try {
    call = bridge::decode_invocation(request.body);
  } catch (const bridge::CommandError& e) {
    return respond(error_response(400, e.what()));
  }
  // The call may complete on any thread; the answer goes out on the main one.
  auto shared_respond = std::make_shared<platform::SchemeResponder>(std::move(respond));
  // PostToMain takes a std::function, which must be copyable, so the responder is held through a
  // shared pointer. The poster is captured by value, so the reply does not reach back into this
  // object.
  bridge::Responder reply([post = post_to_main_, shared_respond](bridge::Outcome outcome) {
    post([shared_respond, outcome = std::move(outcome)]() mutable {
      auto wire = bridge::encode_outcome(std::move(outcome));
      platform::SchemeResponse response;
      response.status = wire.status;
      response.content_type = wire.content_type;
      response.body = std::move(wire.body);
      response.page_bytes =
          response.status == 200 && wire.content_type == bridge::kBytesContentType;
      response.headers = answer_headers(wire.content_type);
      // Added only to command answers, so that no cache stores the result of a call; asset answers
      // go without it.
      response.headers.emplace_back("Cache-Control", "no-store");
      (*shared_respond)(std::move(response));
    });
  });
  bridge_.dispatch(call, reply);
}

}  // namespace corvane::app
