#pragma once

// Calls to an AI provider. The address is the administrator's, so it is
// treated like any untrusted destination: http or https only, the name's
// addresses checked as for mail imports (loopback and private networks only
// with --allow-private-ai) and the connection pinned to the checked address,
// no redirect followed (the key goes to the configured origin alone), a
// connect and a total timeout, and a cap on the answer's size.
//
// Every failure is an http::HttpError with a sentence for `detail` that
// never holds the key nor the provider's own error text: 400 for an endpoint
// that may not be used, 504 when the provider took too long, 502 for
// anything else (an error status, a redirect, garbage, a dropped connection).

#include <cstddef>
#include <string>

#include "ai/providers.h"
#include "app/app.h"

namespace workspace::ai {

inline constexpr long kConnectTimeoutSeconds = 10;
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;
inline constexpr int kMaxAnswerTokens = 1024;

// One completion with the provider's primary model: `instructions` as the
// system prompt, `text` as the user's message. The answer's text.
std::string complete(App& app, const Provider& provider, const std::string& key,
                     const std::string& instructions, const std::string& text);

// The number of models the endpoint lists.
std::size_t count_models(App& app, const std::string& kind, const std::string& base_url,
                         const std::string& key);

}  // namespace workspace::ai
