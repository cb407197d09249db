#pragma once

// The AI module's command-line settings (ai/client.h reads them). They are
// process-wide, set once by parse_options before the server starts; tests
// that start servers in-process set them directly.

#include <cstdint>

namespace workspace {

struct AiOptions {
  // AI providers may be on loopback, link-local and private networks (a
  // local Ollama); refused by default ("--allow-private-ai").
  bool allow_private = false;
  // The longest one request to a provider may take, connection included.
  std::int64_t timeout_ms = 45'000;
};

AiOptions& ai_options();

}  // namespace workspace
