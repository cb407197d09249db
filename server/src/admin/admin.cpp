/*
 * Checks what an administration request carries before an endpoint acts on it. The readers of text
 * members build on text_member, and each refusal here is thrown as an HttpError, so a returned
 * value has passed its checks. Addresses and users are held against the caller's tenant, while
 * require_free_address looks at the address alone.
 */
#include "admin/admin.h"

#include <algorithm>
#include <cctype>

#include "mime/message.h"

namespace workspace::admin {

using http::HttpError;

namespace {

// Letters, digits and . _ + -, not starting or ending with a dot nor with two
// dots in a row: what any mail system accepts unquoted.
bool plain_local_part(const std::string& local) {
  if (local.empty() || local.size() > kMaxLocalPartBytes) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos)
    return false;
  return std::all_of(local.begin(), local.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
  });
}

}  // namespace

std::size_t characters(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", C3 A9, the first
  // byte masks to C0 and counts, the second masks to 80 and does not, giving 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string text_member(const Json& body, const char* key, std::size_t max_bytes) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null())
    throw HttpError(400, std::string("`") + key + "` is required.");
  if (!it->is_string()) throw HttpError(400, std::string("`") + key + "` must be text.");
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) throw HttpError(400, std::string("`") + key + "` is required.");
  if (text.size() > max_bytes) throw HttpError(400, std::string("`") + key + "` is too long.");
  return text;
}

bool bool_member(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null())
    throw HttpError(400, std::string("`") + key + "` is required.");
  if (!it->is_boolean()) throw HttpError(400, std::string("`") + key + "` must be true or false.");
  return it->get<bool>();
}

std::string password_member(const Json& body, const char* key) {
  // The upper limit is in bytes and the lower one in characters, so eight two-byte letters pass as
  // 8, not 16.
  std::string password = text_member(body, key, kMaxPasswordBytes);
  if (characters(password) < kMinPasswordCharacters)
    throw HttpError(400, "The password must have at least 8 characters.");
  return password;
}

std::string tenant_address_member(http::JsonCall& call, const Json& body, const char* key) {
  std::string address = normalize_address(text_member(body, key, kMaxAddressBytes));
  if (address.empty() || !plain_local_part(local_part_of(address)))
    throw HttpError(400, "That is not a valid address.");
  std::string domain = domain_of(address);
  auto domains = call.app.users().tenant_domains(call.user().tenant_id);
  if (std::none_of(domains.begin(), domains.end(),
                   [&](const Domain& d) { return d.name == domain && d.verified; }))
    throw HttpError(400, "The address must be in one of your organisation's verified domains.");
  return address;
}

std::string group_name_member(const Json& body) {
  // Leaves room for 100 characters of up to 4 bytes plus 64 bytes of surrounding space, 464 in
  // all; the limit in characters is applied after trimming.
  std::string raw = text_member(body, "name", kMaxGroupNameCharacters * 4 + 64);
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(raw.begin(), raw.end(), space);
  // base() gives the position just past the last non-space byte. For a name of spaces only that is
  // raw.begin(), while `begin` is raw.end(), so the `begin < end` test must come before the string
  // is built.
  auto end = std::find_if_not(raw.rbegin(), raw.rend(), space).base();
  std::string name = begin < end ? std::string(begin, end) : std::string();
  if (name.empty()) throw HttpError(400, "`name` is required.");
  if (characters(name) > kMaxGroupNameCharacters)
    throw HttpError(400, "A group name has at most 100 characters.");
  if (std::any_of(name.begin(), name.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
      mime::to_valid_utf8(name) != name)
    throw HttpError(400, "A group name is plain text on one line.");
  return name;
}

User tenant_user(http::JsonCall& call, const std::string& id) {
  // An over-long id skips the lookup and ends in the same 404 as an unknown one.
  auto user = id.size() > kMaxIdBytes ? std::nullopt : call.app.users().by_id(id);
  if (!user || user->tenant_id != call.user().tenant_id) throw HttpError(404, "No such user.");
  return *user;
}

void require_free_address(App& app, const std::string& address) {
  if (app.users().address_in_use(address)) throw HttpError(409, "That address is already in use.");
}

}  // namespace workspace::admin
