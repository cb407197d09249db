/*
 * Translates between the AI module and the providers' wire formats, without any network access of
 * its own. `parse_base_url` splits and checks the configured endpoint, and `api_url` joins its
 * parts with a call's path. `chat_request` builds the body for one of two protocols, and
 * `chat_answer_text` must read the answer with the same one. Answers of an unexpected shape give
 * nothing instead of throwing, while `reply_list` also accepts plain lines.
 */
#include "ai/wire.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace workspace::ai {

namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
  void operator()(char* p) const { curl_free(p); }
};

// Flags are 0, so libcurl fills in no default port: nothing means the URL does not name that part.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, TextFree> owned(raw);
  return std::string(raw);
}

// A text member of a JSON value, or nothing.
std::optional<std::string> text_at(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A list mark at the start of a line: "-", "*", "•", "1." or "1)".
std::string without_list_mark(const std::string& line) {
  std::string s = trimmed(line);
  // The blank is required, so a line such as "-5 degrees" stays whole.
  if (s.rfind("- ", 0) == 0 || s.rfind("* ", 0) == 0) return trimmed(s.substr(2));
  // The bullet is three bytes in UTF-8.
  if (s.rfind("\xE2\x80\xA2", 0) == 0) return trimmed(s.substr(3));
  std::size_t digits = 0;
  while (digits < s.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(s[digits])))
    ++digits;
  // "1. Yes" has one digit and loses three characters, leaving "Yes". "3.5 km" stays because no
  // blank follows the dot, and "2024. " because only three digits are counted.
  if (digits > 0 && digits + 1 < s.size() && (s[digits] == '.' || s[digits] == ')') &&
      s[digits + 1] == ' ')
    return trimmed(s.substr(digits + 2));
  return s;
}

// A quoted line ("Sounds good") loses its quotes.
std::string unquoted(const std::string& s) {
  // A lone quote is both front and back; the size check keeps it out.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    return trimmed(s.substr(1, s.size() - 2));
  return s;
}

}  // namespace

// Any other kind, even an unknown or empty one, speaks the OpenAI format.
Protocol protocol_of(const std::string& kind) {
  return kind == "anthropic" ? Protocol::anthropic : Protocol::openai;
}

std::optional<BaseUrl> parse_base_url(const std::string& text, std::string& error) {
  // Set in advance for the plain early returns; the more specific refusals replace it and success
  // clears it.
  error = "The endpoint must be an http:// or https:// address.";
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || text.empty() || text.size() > 2048) return std::nullopt;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (ascii_lower(*scheme) != "http" && ascii_lower(*scheme) != "https"))
    return std::nullopt;
  if (ascii_lower(text).rfind(ascii_lower(*scheme) + "://", 0) != 0) return std::nullopt;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
    error = "The endpoint must not carry a user name or password; use the API key.";
    return std::nullopt;
  }
  if (part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT)) {
    error = "The endpoint must not carry a query or a fragment.";
    return std::nullopt;
  }
  auto host = part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  BaseUrl out;
  out.scheme = ascii_lower(*scheme);
  out.host = *host;
  // An IPv6 host is kept without brackets, "[::1]" as "::1"; `api_url` puts them back.
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  auto port = part(url.get(), CURLUPART_PORT);
  // libcurl has already refused ports that are not numbers up to 65535, so the conversion does not
  // throw.
  out.port = port ? std::stoi(*port) : (out.scheme == "https" ? 443 : 80);
  // Trailing slashes go because `api_url` adds its own: "/api/" becomes "/api", and "/" becomes
  // empty.
  std::string path = part(url.get(), CURLUPART_PATH).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  out.path = path;
  error.clear();
  return out;
}

std::string api_url(const BaseUrl& base, const std::string& tail) {
  std::string host = base.host.find(':') != std::string::npos ? "[" + base.host + "]" : base.host;
  bool usual_port = base.port == (base.scheme == "https" ? 443 : 80);
  std::string origin =
      base.scheme + "://" + host + (usual_port ? "" : ":" + std::to_string(base.port));
  return origin + (base.path.empty() ? "/v1" : base.path) + "/" + tail;
}

Json chat_request(Protocol protocol, const std::string& model, const std::string& instructions,
                  const std::string& text, int max_tokens) {
  // Anthropic takes the system prompt as a member of its own, not as a message.
  if (protocol == Protocol::anthropic)
    return {{"model", model},
            {"max_tokens", max_tokens},
            {"system", instructions},
            {"messages", Json::array({{{"role", "user"}, {"content", text}}})}};
  // Streaming is off because `chat_answer_text` parses the body as one JSON document.
  return {{"model", model},
          {"max_tokens", max_tokens},
          {"stream", false},
          {"messages", Json::array({{{"role", "system"}, {"content", instructions}},
                                    {{"role", "user"}, {"content", text}}})}};
}

std::optional<std::string> chat_answer_text(Protocol protocol, const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  if (protocol == Protocol::anthropic) {
    auto content = j.find("content");
    if (content == j.end() || !content->is_array()) return std::nullopt;
    std::string out;
    bool any = false;
    for (const Json& block : *content) {
      // Blocks of other types are skipped, but a text block without a string `text` fails the
      // whole answer.
      if (text_at(block, "type") != std::optional<std::string>("text")) continue;
      auto t = text_at(block, "text");
      if (!t) return std::nullopt;
      out += *t;
      any = true;
    }
    // Tells an answer without text blocks, which is nothing, from one whose text is empty.
    if (!any) return std::nullopt;
    return out;
  }
  auto choices = j.find("choices");
  if (choices == j.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end()) return std::nullopt;
  // Nothing when `content` is null or not a string.
  return text_at(*message, "content");
}

std::optional<std::size_t> model_count(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // A key that is present but holds no array does not end the search.
  for (const char* key : {"data", "models"}) {
    auto it = parsed->find(key);
    if (it != parsed->end() && it->is_array()) return it->size();
  }
  return std::nullopt;
}

std::vector<std::string> reply_list(const std::string& answer, std::size_t limit) {
  std::vector<std::string> out;
  auto add = [&](const std::string& s) {
    std::string t = unquoted(trimmed(s));
    // Blanks are dropped before counting, so they do not use up the limit.
    if (!t.empty() && out.size() < limit) out.push_back(t);
  };
  std::string text = trimmed(answer);
  // A fenced block (```json ... ```) holds the list.
  if (text.rfind("```", 0) == 0) {
    auto first_line = text.find('\n');
    auto close = text.rfind("```");
    // The first line goes whole, with any language name after the fence. Without a closing fence
    // `close` is 0, the opening one, and the text stays as it is.
    if (first_line != std::string::npos && close > first_line)
      text = trimmed(text.substr(first_line + 1, close - first_line - 1));
  }
  // An array settles the result even if it holds no strings; its raw JSON is not split into lines.
  if (auto parsed = parse_json(text); parsed && parsed->is_array()) {
    for (const Json& item : *parsed)
      if (item.is_string()) add(item.get<std::string>());
    return out;
  }
  std::size_t start = 0;
  while (start <= text.size() && out.size() < limit) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    add(without_list_mark(text.substr(start, end - start)));
    // After the last line this is one past the size, which ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace workspace::ai
