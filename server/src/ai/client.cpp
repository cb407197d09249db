/*
 * Talks to AI providers over HTTP with libcurl. complete and count_models both go through prepare,
 * which parses the base URL and has its host checked, and then perform, which sends one request to
 * the address that check returned. perform turns transport failures and statuses outside 2xx into
 * HttpError, so its callers only parse successful bodies. Nothing is shared between calls: each
 * request has its own curl handle, header lists and answer.
 */
#include "ai/client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ai/wire.h"
#include "base/ai_options.h"
#include "http/endpoint.h"
#include "imports/target.h"

namespace workspace::ai {

namespace {

using http::HttpError;

// Lets unique_ptr clean up the handle on every path, including the many throws in perform.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Owns a curl list. libcurl uses the list without copying it, so the object must outlive the
// transfer.
struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct Answer {
  long status = 0;
  std::string body;
  bool too_large = false;
};

// Write callback, called once per received chunk. The limit is tested before appending, so body
// never exceeds kMaxAnswerBytes; an answer of exactly that size still passes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  std::size_t n = size * count;
  if (answer->body.size() + n > kMaxAnswerBytes) {
    answer->too_large = true;
    return 0;  // ends the transfer
  }
  answer->body.append(data, n);
  return n;
}

// A target that has passed prepare. base and address belong together: change the host and the
// checked address no longer applies.
struct Call {
  std::string kind;
  std::string key;
  BaseUrl base;
  std::string address;  // checked address to connect to
};

// Throws 400 for an endpoint that cannot be parsed or may not be reached, and 502 for one that is
// unset or not found. ask turns the 400 into a 502, while count_models lets it through to its
// caller.
Call prepare(const std::string& kind, const std::string& base_url, const std::string& key) {
  if (trimmed(base_url).empty()) throw HttpError(502, "The AI provider has no endpoint set.");
  std::string error;
  auto base = parse_base_url(trimmed(base_url), error);
  if (!base) throw HttpError(400, error);
  auto checked = imports::check_target(base->host, ai_options().allow_private);
  if (checked.status == 400)
    throw HttpError(400, "The AI endpoint " + base->host +
                             " is on a local or private network, which this server may not "
                             "reach (start it with --allow-private-ai to allow it).");
  if (checked.status != 200)
    throw HttpError(502, "Couldn't find the AI endpoint " + base->host + ".");
  return {kind, key, *base, checked.address};
}

// One request; `body` empty makes it a GET.
Answer perform(const Call& call, const std::string& tail, const std::string& body) {
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) throw HttpError(502, "The AI request could not start.");
  CURL* c = curl.get();
  std::string url = api_url(call.base, tail);
  SList headers, resolve;
  headers.add("Accept: application/json");
  if (!body.empty()) headers.add("Content-Type: application/json");
  // The two protocols carry the key in different headers. With an empty key neither header is
  // sent, which suits endpoints that need none.
  if (protocol_of(call.kind) == Protocol::anthropic) {
    headers.add("anthropic-version: 2023-06-01");
    if (!call.key.empty()) headers.add("x-api-key: " + call.key);
  } else if (!call.key.empty()) {
    headers.add("Authorization: Bearer " + call.key);
  }
  // Connect only to the address that was checked, whatever the name resolves to now.
  std::string a =
      call.address.find(':') != std::string::npos ? "[" + call.address + "]" : call.address;
  // The entry has the form host:port:address, with brackets around an IPv6 address because of its
  // own colons. The URL keeps the host name, so the Host header and the certificate check still
  // use it.
  resolve.add(call.base.host + ":" + std::to_string(call.base.port) + ":" + a);

  char error[CURL_ERROR_SIZE] = {0};
  Answer answer;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect could lead to a host that was never checked, so 3xx answers are reported as errors
  // below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ai_options().timeout_ms));
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Bypasses any proxy, including one set in the environment; a proxy would resolve the name
  // itself and defeat the pinned address.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // Stops early when the server announces a larger size. collect covers answers whose length is
  // not known beforehand.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "corvane-workspace-server");
  if (!body.empty()) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes; body must stay unchanged until the transfer ends. The
    // explicit size saves it from measuring the string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  CURLcode code = curl_easy_perform(c);
  const std::string where = call.base.host;
  // Tested first because a stop by collect shows up as a general write error, which the catch-all
  // below would report as a closed connection.
  if (answer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw HttpError(502, "The AI provider at " + where + " sent an answer that is too large.");
  if (code == CURLE_OPERATION_TIMEDOUT)
    throw HttpError(504, "The AI provider at " + where + " did not answer in time.");
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
    throw HttpError(502, "Couldn't reach the AI provider at " + where + ".");
  if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION)
    throw HttpError(502, "Couldn't set up a trusted encrypted connection with " + where + ".");
  if (code != CURLE_OK)
    throw HttpError(502, "The AI provider at " + where +
                             " closed the connection or did not answer as an AI service.");
  // Only meaningful now that the transfer has succeeded.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (answer.status >= 300 && answer.status < 400)
    throw HttpError(
        502, "The AI provider at " + where + " answered with a redirect, which is not followed.");
  if (answer.status == 401 || answer.status == 403)
    throw HttpError(502, "The AI provider at " + where + " refused the API key (status " +
                             std::to_string(answer.status) + ").");
  if (answer.status < 200 || answer.status >= 300)
    throw HttpError(502, "The AI provider at " + where + " answered with status " +
                             std::to_string(answer.status) + ".");
  return answer;
}

}  // namespace

// Sends a single chat request and returns the answer's text. The endpoint is checked before the
// model, so a bad endpoint is reported first when both are wrong.
std::string complete([[maybe_unused]] App& app, const Provider& provider, const std::string& key,
                     const std::string& instructions, const std::string& text) {
  Call call = prepare(provider.kind, provider.base_url, key);
  std::string model = providers::primary_model(provider.model);
  if (model.empty()) throw HttpError(502, "The AI provider has no model set.");
  Protocol protocol = protocol_of(provider.kind);
  std::string request = chat_request(protocol, model, instructions, text, kMaxAnswerTokens).dump();
  Answer answer =
      perform(call, protocol == Protocol::anthropic ? "messages" : "chat/completions", request);
  auto out = chat_answer_text(protocol, answer.body);
  if (!out)
    throw HttpError(
        502, "The AI provider at " + call.base.host + " sent an answer that could not be read.");
  return *out;
}

// Counts the models the provider lists, which also shows whether endpoint and key work.
std::size_t count_models([[maybe_unused]] App& app, const std::string& kind,
                         const std::string& base_url, const std::string& key) {
  Call call = prepare(kind, base_url, key);
  Answer answer;
  try {
    answer = perform(call, "models", "");
  } catch (const HttpError& e) {
    // An older Ollama lists its models only under /api/tags.
    if (kind != "ollama" || !call.base.path.empty() || e.status != 502) throw;
    // Only the path differs in the copy, so the address checked for this host stays valid.
    BaseUrl tags = call.base;
    tags.path = "/api";
    answer = perform({call.kind, call.key, tags, call.address}, "tags", "");
  }
  auto n = model_count(answer.body);
  if (!n)
    throw HttpError(
        502, "The AI provider at " + call.base.host + " sent a model list that could not be read.");
  return *n;
}

}  // namespace workspace::ai
