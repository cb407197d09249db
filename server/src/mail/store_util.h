#pragma once

// Small helpers shared by the mail store's files (not for other modules).

#include <string>

#include "mail/mail_store.h"

namespace workspace::mail::detail {

inline std::string mid(std::int64_t n) { return "m" + std::to_string(n); }
inline std::string bid(std::int64_t n) { return "b" + std::to_string(n); }
inline std::string tid(std::int64_t n) { return "t" + std::to_string(n); }

inline Json json_or_null(const std::string& text) {
  if (text.empty()) return nullptr;
  Json j = Json::parse(text, nullptr, false);
  return j.is_discarded() ? Json(nullptr) : j;
}

inline Json keywords_json(const std::set<std::string>& keywords) {
  Json out = Json::object();
  for (const auto& k : keywords) out[k] = true;
  return out;
}

inline std::optional<std::string> opt_text(const Row& r, std::size_t i) {
  if (r.is_null(i)) return std::nullopt;
  return r.text(i);
}

// The search index's token for an account: its first column holds it, so a
// search names it and walks only that account's entries.
inline std::string account_token(const std::string& account_id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "acct";
  for (unsigned char c : account_id) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The account's own search table: each account's words live in a table of
// their own, so a search costs what that account's mail costs, whatever
// others hold. The name is made of hex digits only.
inline std::string text_table(const std::string& account_id) {
  return "email_text_" + account_token(account_id);
}

// How the search tables cut and fold words (lower case, no diacritics).
inline constexpr const char* kTextTokenizer = "unicode61 remove_diacritics 2";

// The words of free text as the search takes them (split at spaces and
// quotes; pieces of punctuation alone dropped).
std::vector<std::string> fts_words(const std::string& text);
// Builds an FTS5 expression of quoted prefix terms from free text (every word
// of fts_words, each a prefix); empty when the text holds no word.
std::string fts_terms(const std::string& text);

}  // namespace workspace::mail::detail
