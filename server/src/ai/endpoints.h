#pragma once

// The AI endpoints, one file each; routes.cpp registers them.
//
// For tenant administrators (each change writes its audit entry):
//   GET    /admin/ai/providers           -> {providers: [AiProvider]}
//   POST   /admin/ai/providers           {id, kind, label, baseUrl, model, enabled, apiKey?}
//                                                                   ai.provider.save
//   POST   /admin/ai/providers/default   {id}                       ai.provider.default
//   DELETE /admin/ai/providers/{id}                                 ai.provider.delete
//   POST   /admin/ai/test                {baseUrl, apiKey?, kind?, id?} -> {ok, models}
//
// For signed-in users of a tenant with an enabled default provider
// (409 otherwise), rate limited per user (rate_limit.h):
//   POST   /ai/improve                   {text} -> {text}
//   POST   /ai/summarize                 {text} -> {summary}
//   POST   /ai/replies                   {text} -> {replies: [string]}

#include <cstddef>
#include <string>

#include "http/endpoint.h"

namespace workspace::ai {

// The most text one AI request carries (413 beyond).
inline constexpr std::size_t kMaxInputBytes = 2 * 1024 * 1024;

inline constexpr std::size_t kMaxIdBytes = 100;
inline constexpr std::size_t kMaxLabelBytes = 200;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxModelBytes = 1000;
inline constexpr std::size_t kMaxKeyBytes = 4096;

Json list_providers(http::JsonCall& call);
Json upsert_provider(http::JsonCall& call);
Json set_default_provider(http::JsonCall& call);
Json delete_provider(http::JsonCall& call);
Json test_connection(http::JsonCall& call);

Json improve(http::JsonCall& call);
Json summarize(http::JsonCall& call);
Json replies(http::JsonCall& call);

// The `text` of an AI request: a string of at most kMaxInputBytes (413).
std::string input_text(const http::JsonCall& call);

// Runs one completion for the caller with the tenant's provider: checks that
// AI is on (409), takes a rate-limit place (429) and calls the provider.
std::string ask(http::JsonCall& call, const std::string& instructions, const std::string& text);

}  // namespace workspace::ai
