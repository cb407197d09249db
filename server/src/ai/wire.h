#pragma once

// The two wire protocols spoken with AI providers, as pure functions from and
// to JSON: OpenAI-compatible chat completions (also Ollama, vLLM and the
// like) and Anthropic's Messages API. Nothing here touches the network.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "util/text.h"

namespace workspace::ai {

enum class Protocol { openai, anthropic };

Protocol protocol_of(const std::string& kind);

// A provider's `baseUrl`, checked: http or https, a host, no user name,
// query or fragment.
struct BaseUrl {
  std::string scheme;
  std::string host;  // as written (IPv6 without brackets)
  int port = 0;
  std::string path;  // without a trailing "/"; empty for a bare origin
};

// Nothing, with `error` set to a sentence, when the text is not such a URL.
std::optional<BaseUrl> parse_base_url(const std::string& text, std::string& error);

// The address of an API call: a bare origin gets "/v1/" + `tail`; a base with
// a path is used as given ("https://host/api/v1" + "/" + `tail`).
std::string api_url(const BaseUrl& base, const std::string& tail);

// The body of one completion: fixed instructions and the user's text as data.
Json chat_request(Protocol protocol, const std::string& model, const std::string& instructions,
                  const std::string& text, int max_tokens);

// The text of a completion's answer; nothing when the body is not one.
std::optional<std::string> chat_answer_text(Protocol protocol, const std::string& body);

// The number of models of a model list ({"data": [...]}, or Ollama's
// {"models": [...]}); nothing when the body is not one.
std::optional<std::size_t> model_count(const std::string& body);

// Reply suggestions from a model's answer: a JSON list of strings (also
// inside a fenced block), else one suggestion per line without list marks;
// trimmed, blanks dropped, at most `limit`.
std::vector<std::string> reply_list(const std::string& answer, std::size_t limit = 3);

}  // namespace workspace::ai
