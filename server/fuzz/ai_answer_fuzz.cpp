// What an AI provider answers, and the endpoint an administrator types, on
// arbitrary bytes: completions of both protocols, model lists, reply
// suggestions (JSON or lines) and base URLs. Nothing may throw; suggestions
// are at most three, none blank; a parsed base URL builds an http(s) address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workspace::ai;
  std::string input(reinterpret_cast<const char*>(data), size);
  (void)chat_answer_text(Protocol::openai, input);
  (void)chat_answer_text(Protocol::anthropic, input);
  (void)model_count(input);
  auto replies = reply_list(input, 3);
  if (replies.size() > 3) std::abort();
  for (const auto& r : replies)
    if (workspace::trimmed(r).empty() || r != workspace::trimmed(r)) std::abort();
  std::string error;
  if (auto base = parse_base_url(input, error)) {
    std::string url = api_url(*base, "models");
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
