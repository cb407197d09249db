// Email/set create: a new message from its JSON form, with the body given as
// textBody/htmlBody/attachments or as a bodyStructure tree, and any further
// header fields as `header:Name[:asForm]` members.

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "jmap/email_json.h"
#include "jmap/header_property.h"
#include "jmap/mail_limits.h"
#include "mime/build.h"
#include "mime/headers.h"

namespace workspace::jmap {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Thrown while reading a create object; becomes the SetError.
struct Refusal {
  // A complete SetError. create_email catches the Refusal and hands this to its caller.
  Json error;
};

// Never returns, so the checks below can use a value right after the test that refuses a bad one.
// The properties member is left out when no property is named.
[[noreturn]] void refuse(const std::string& type, const std::string& description,
                         const std::vector<std::string>& properties = {}) {
  Json e = set_error(type, description);
  if (!properties.empty()) e["properties"] = properties;
  throw Refusal{e};
}

// A line break inside a value would end the header field and let the rest be read as another
// field. NUL needs its own search because a C string literal passed to find_first_of ends at it.
bool no_line_breaks(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos && s.find('\0') == std::string::npos;
}

// A missing or null property counts as an empty list. Both the address and the display name end up
// in a header, so both are checked for line breaks. A name that is not a string is ignored,
// leaving the address without one.
std::vector<mime::Address> address_list(const Json& obj, const char* key) {
  std::vector<mime::Address> out;
  if (!obj.contains(key) || obj[key].is_null()) return out;
  const Json& v = obj[key];
  if (!v.is_array()) refuse("invalidProperties", std::string(key) + " must be a list.", {key});
  for (const Json& a : v) {
    if (!a.is_object() || !a.contains("email") || !a["email"].is_string())
      refuse("invalidProperties", std::string(key) + " holds a bad address.", {key});
    mime::Address addr{"", a["email"].get<std::string>()};
    if (a.contains("name") && a["name"].is_string()) addr.name = a["name"].get<std::string>();
    if (!no_line_breaks(addr.email) || !no_line_breaks(addr.name))
      refuse("invalidProperties", std::string(key) + " holds a bad address.", {key});
    out.push_back(std::move(addr));
  }
  return out;
}

// Message ids are given without angle brackets, as JMAP has them: a@example passes, <a@example> is
// refused. Whitespace is refused too, since it would split one id into several in the header.
// Missing and null give an empty list.
std::vector<std::string> id_list(const Json& obj, const char* key) {
  std::vector<std::string> out;
  if (!obj.contains(key) || obj[key].is_null()) return out;
  if (!obj[key].is_array())
    refuse("invalidProperties", std::string(key) + " must be a list.", {key});
  for (const Json& s : obj[key]) {
    if (!s.is_string() || s.get<std::string>().empty() ||
        s.get<std::string>().find_first_of("<> \t\r\n") != std::string::npos)
      refuse("invalidProperties", std::string(key) + " holds a bad message id.", {key});
    out.push_back(s.get<std::string>());
  }
  return out;
}

// The header field each standard property writes.
const std::map<std::string, std::string>& property_fields() {
  // The field names are in lower case because header_members compares them with names it has
  // lowered.
  static const std::map<std::string, std::string> m{{"from", "from"},
                                                    {"sender", "sender"},
                                                    {"to", "to"},
                                                    {"cc", "cc"},
                                                    {"bcc", "bcc"},
                                                    {"replyTo", "reply-to"},
                                                    {"subject", "subject"},
                                                    {"sentAt", "date"},
                                                    {"messageId", "message-id"},
                                                    {"inReplyTo", "in-reply-to"},
                                                    {"references", "references"}};
  return m;
}

// `header:` members of an Email or a body part, encoded. On the Email,
// Content-* fields belong to the body parts and are refused.
std::vector<mime::HeaderField> header_members(const Json& obj, bool top_level) {
  // Other keys are passed over here; for the Email itself, create has already refused the unknown
  // ones. The same function serves body parts, where the clash with standard properties does not
  // apply.
  std::vector<mime::HeaderField> out;
  std::set<std::string> seen;
  for (auto& [key, value] : obj.items()) {
    if (key.rfind("header:", 0) != 0) continue;
    auto h = parse_header_property(key);
    if (!h) refuse("invalidProperties", "Unknown header property " + key + ".", {key});
    std::string field = lower(h->name);
    if (field.rfind("content-", 0) == 0 || field == "mime-version")
      refuse("invalidProperties", "Content fields are set through the body parts.", {key});
    // Only the lowered field name counts, not the form: header:X-Note and header:x-note:asText are
    // the same field given twice.
    if (!seen.insert(field).second)
      refuse("invalidProperties", "The field " + h->name + " is given twice.", {key});
    // Stops two sources from writing one field, such as header:To beside to. Presence is enough to
    // clash, even if the standard property is null.
    if (top_level)
      for (const auto& [property, f] : property_fields())
        if (f == field && obj.contains(property))
          refuse("invalidProperties", key + " and " + property + " set the same field.",
                 {key, property});
    // With :all the value is a list and gives one field per element. Without it there is one
    // value, and null means that no field is written.
    std::vector<Json> values;
    if (h->all) {
      if (!value.is_array()) refuse("invalidProperties", key + " must be a list.", {key});
      values.assign(value.begin(), value.end());
    } else if (!value.is_null()) {
      values.push_back(value);
    }
    for (const Json& v : values) {
      // The limit applies to the encoded text, which can be longer than the value the client sent.
      auto encoded = encode_header_value(v, h->form);
      if (!encoded || encoded->size() > kMaxSizeHeaderValue)
        refuse("invalidProperties", "Bad value for " + key + ".", {key});
      // Written after the colon as given (raw) or after one space.
      out.push_back({h->name, h->form == HeaderForm::raw ? *encoded : " " + *encoded});
    }
  }
  return out;
}

// Collects the body of one message. Use a new one for each message, because the part count and the
// attachment total build up over all its methods. It holds references, so the body values, rights
// and store must outlive it.
struct BodyBuilder {
  BodyBuilder(const Json& body_values, const sharing::Rights& caller, mail::MailStore& mail_store)
      : values(body_values), rights(caller), store(mail_store) {}
  const Json& values;
  const sharing::Rights& rights;
  mail::MailStore& store;
  // Parts with content of their own; multipart containers are not counted.
  std::size_t leaves = 0;
  // Bytes read from blobs so far. Text from bodyValues is not included.
  std::int64_t attachment_bytes = 0;

  // Looks up a partId in bodyValues. A value flagged as truncated or wrongly decoded is refused,
  // because storing it would lose part of the text for good.
  std::string text_value(const std::string& part_id) {
    if (!values.is_object() || !values.contains(part_id) || !values[part_id].is_object() ||
        !values[part_id].contains("value") || !values[part_id]["value"].is_string())
      refuse("invalidProperties", "No body value for part " + part_id + ".", {"bodyValues"});
    const Json& v = values[part_id];
    if (v.value("isTruncated", false) == true || v.value("isEncodingProblem", false) == true)
      refuse("invalidProperties", "A body value must be whole.", {"bodyValues"});
    return v["value"].get<std::string>();
  }

  // Increments before comparing, so exactly kMaxPartsPerEmail parts pass and the next one is
  // refused.
  void count_leaf() {
    if (++leaves > static_cast<std::size_t>(kMaxPartsPerEmail))
      refuse("tooLarge",
             "A message holds at most " + std::to_string(kMaxPartsPerEmail) + " parts.");
  }

  // Unreadable and unknown blobs give the same blobNotFound error, which names the id. Every use
  // adds to the total, so one 3 MB blob attached twice counts as 6 MB.
  mail::BlobData blob(const std::string& blob_id) {
    std::optional<mail::BlobData> b;
    if (rights.may_read_blob(store, blob_id)) b = store.blob(rights.account_id(), blob_id);
    if (!b) {
      Json e = set_error("blobNotFound", "Unknown attachment blob.");
      e["notFound"] = Json::array({blob_id});
      throw Refusal{e};
    }
    attachment_bytes += static_cast<std::int64_t>(b->bytes.size());
    if (attachment_bytes > kMaxSizeAttachmentsPerEmail)
      refuse("tooLarge", "The attachments of a message may total at most " +
                             std::to_string(kMaxSizeAttachmentsPerEmail / (1024 * 1024)) + " MB.");
    // Moves the bytes out of the optional, which avoids copying a large attachment.
    return std::move(*b);
  }

  // Returns an empty string for missing or null, which part() takes as not given. Errors name
  // bodyStructure because only part() uses this.
  static std::string string_member(const Json& part, const char* key) {
    if (!part.contains(key) || part[key].is_null()) return {};
    if (!part[key].is_string() || !no_line_breaks(part[key].get<std::string>()))
      refuse("invalidProperties", std::string("Bad ") + key + " in a body part.",
             {"bodyStructure"});
    return part[key].get<std::string>();
  }

  // Builds one node of a bodyStructure tree and calls itself for the children. The root has depth
  // 0, so 17 levels are accepted; the limit keeps deeply nested input from exhausting the stack.
  mime::OutgoingPart part(const Json& p, int depth) {
    if (!p.is_object() || depth > 16)
      refuse("invalidProperties", "Bad body part.", {"bodyStructure"});
    mime::OutgoingPart out;
    out.type = lower(string_member(p, "type"));
    out.name = string_member(p, "name");
    out.disposition = lower(string_member(p, "disposition"));
    out.cid = string_member(p, "cid");
    out.location = string_member(p, "location");
    out.charset = string_member(p, "charset");
    // Unlike the members above, a bad language tag is dropped and does not refuse the message.
    if (p.contains("language") && p["language"].is_array())
      for (const Json& t : p["language"])
        if (t.is_string() && no_line_breaks(t.get<std::string>()))
          out.language.push_back(t.get<std::string>());
    out.headers = header_members(p, false);
    // Containers return from this branch before count_leaf, so only parts with content use up the
    // allowance. A type other than multipart/ with subParts is refused, and so, further down, is a
    // multipart without them.
    if (p.contains("subParts") && !p["subParts"].is_null()) {
      if (!p["subParts"].is_array() || out.type.rfind("multipart/", 0) != 0)
        refuse("invalidProperties", "Only a multipart part has subParts.", {"bodyStructure"});
      for (const Json& c : p["subParts"]) out.children.push_back(part(c, depth + 1));
      return out;
    }
    if (out.type.rfind("multipart/", 0) == 0)
      refuse("invalidProperties", "A multipart part needs subParts.", {"bodyStructure"});
    count_leaf();
    bool has_part_id = p.contains("partId") && p["partId"].is_string();
    bool has_blob = p.contains("blobId") && p["blobId"].is_string();
    // True when both are present as strings or neither is: a part takes its content from exactly
    // one place.
    if (has_part_id == has_blob)
      refuse("invalidProperties", "A body part needs a partId or a blobId.", {"bodyStructure"});
    if (has_part_id) {
      // The default has to be set before the text/ check, or a partId without a type would be
      // refused.
      if (out.type.empty()) out.type = "text/plain";
      if (out.type.rfind("text/", 0) != 0)
        refuse("invalidProperties", "Body values are text.", {"bodyStructure"});
      out.bytes = text_value(p["partId"].get<std::string>());
    } else {
      mail::BlobData b = blob(p["blobId"].get<std::string>());
      // The type given in the part wins, then the blob's own, then the generic binary type.
      if (out.type.empty()) out.type = b.type.empty() ? "application/octet-stream" : lower(b.type);
      if (out.name.empty()) out.name = b.name;
      out.bytes = std::move(b.bytes);
      // A blob of type image/png with no disposition becomes an attachment, while text/plain is
      // left without one. An image meant to appear inline has to say so, even if it has a cid.
      if (out.disposition.empty() && out.type.rfind("text/", 0) != 0)
        out.disposition = "attachment";
    }
    return out;
  }

  // Reads textBody or htmlBody, which hold a list of at most one part. Missing, null and an empty
  // list all give empty text. The type may be left out, but if present it must equal the expected
  // one exactly, so Text/Plain is refused.
  std::string body_text(const Json& obj, const char* key, const char* type) {
    if (!obj.contains(key) || obj[key].is_null()) return {};
    const Json& parts = obj[key];
    if (!parts.is_array() || parts.size() > 1)
      refuse("invalidProperties", std::string(key) + " takes one part.", {key});
    std::string text;
    for (const Json& p : parts) {
      if (!p.is_object() || !p.contains("partId") || !p["partId"].is_string())
        refuse("invalidProperties", std::string(key) + " needs a partId.", {key});
      if (p.contains("type") && p["type"] != type)
        refuse("invalidProperties", std::string(key) + " must be " + type + ".", {key});
      count_leaf();
      text += text_value(p["partId"].get<std::string>());
    }
    return text;
  }

  // Reads the flat attachments list. The caller runs it after both body_text calls, so leaves
  // already includes the bodies: with a text and an HTML part, two fewer attachments fit.
  std::vector<mime::OutgoingAttachment> attachments(const Json& obj) {
    std::vector<mime::OutgoingAttachment> out;
    if (!obj.contains("attachments") || obj["attachments"].is_null()) return out;
    const Json& list = obj["attachments"];
    if (!list.is_array())
      refuse("invalidProperties", "attachments must be a list.", {"attachments"});
    // Counted before any blob is read, so a huge list costs nothing.
    if (leaves + list.size() > static_cast<std::size_t>(kMaxPartsPerEmail))
      refuse("tooLarge",
             "A message holds at most " + std::to_string(kMaxPartsPerEmail) + " parts.");
    for (const Json& a : list) {
      if (!a.is_object() || !a.contains("blobId") || !a["blobId"].is_string())
        refuse("invalidProperties", "Each attachment needs a blobId.", {"attachments"});
      count_leaf();
      mail::BlobData b = blob(a["blobId"].get<std::string>());
      mime::OutgoingAttachment att;
      // The type and name given by the client take precedence, and the blob's own fill in
      // otherwise. The line break check comes afterwards so that it covers either source.
      att.type =
          a.contains("type") && a["type"].is_string() ? a["type"].get<std::string>() : b.type;
      att.name =
          a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>() : b.name;
      if (!no_line_breaks(att.type) || !no_line_breaks(att.name))
        refuse("invalidProperties", "Bad attachment type or name.", {"attachments"});
      // A cid is kept only with the disposition inline. A missing disposition counts as
      // attachment, and a cid given with it is dropped without an error.
      if (a.value("disposition", Json("attachment")) == "inline" && a.contains("cid") &&
          a["cid"].is_string() && no_line_breaks(a["cid"].get<std::string>()))
        att.cid = a["cid"].get<std::string>();
      att.bytes = std::move(b.bytes);
      out.push_back(std::move(att));
    }
    return out;
  }
};

// The properties a client may set, besides header: members. Anything else, such as id or size,
// makes create refuse the whole object instead of ignoring the member.
const std::set<std::string>& creatable() {
  static const std::set<std::string> s{"mailboxIds", "keywords",   "receivedAt",    "messageId",
                                       "inReplyTo",  "references", "sender",        "from",
                                       "to",         "cc",         "bcc",           "replyTo",
                                       "subject",    "sentAt",     "bodyStructure", "bodyValues",
                                       "textBody",   "htmlBody",   "attachments"};
  return s;
}

// Reads and checks the whole object, builds the raw message and stores it last. add_email is the
// only write here, so a Refusal thrown at any earlier step leaves no partial message behind.
std::string create(const Json& obj, const sharing::Rights& rights, RequestContext& ctx) {
  auto& store = ctx.mail.store();
  for (auto& [key, value] : obj.items())
    if (!creatable().count(key) && key.rfind("header:", 0) != 0)
      refuse("invalidProperties", "The property " + key + " cannot be set.", {key});

  // Only entries set to true count. Ids go through resolve_id before they enter the set, so two
  // keys that resolve to one folder count once.
  std::set<std::string> mailbox_ids;
  if (obj.contains("mailboxIds") && obj["mailboxIds"].is_object())
    for (auto& [id, on] : obj["mailboxIds"].items())
      if (on == true) mailbox_ids.insert(resolve_id(id, ctx));
  // An empty set, an unknown folder, a folder of another account and one the caller cannot see all
  // end in the same refusal.
  bool mailboxes_ok = !mailbox_ids.empty();
  for (const auto& id : mailbox_ids) {
    auto m = store.mailbox(id);
    if (!m || m->account_id != rights.account_id() || !rights.sees_mailbox(id))
      mailboxes_ok = false;
  }
  if (!mailboxes_ok)
    refuse("invalidProperties", "mailboxIds must name folders of this account.", {"mailboxIds"});
  std::set<std::string> keywords;
  if (obj.contains("keywords") && !obj["keywords"].is_null()) {
    if (!obj["keywords"].is_object()) refuse("invalidProperties", "Bad keywords.", {"keywords"});
    for (auto& [k, on] : obj["keywords"].items()) {
      auto n = mail::normalize_keyword(k);
      // Stricter than Email/copy: a keyword that cannot be normalized, or whose value is not true,
      // refuses the message instead of being skipped.
      if (!n || on != true) refuse("invalidProperties", "Bad keyword " + k + ".", {"keywords"});
      keywords.insert(*n);
    }
  }

  // Read before the from check, which has to know whether a header: member supplies that field.
  std::vector<mime::HeaderField> extra = header_members(obj, true);
  mime::OutgoingMessage m;
  auto from = address_list(obj, "from");
  // A null header:From writes no field, so it does not satisfy this check and the draft is still
  // refused.
  bool from_header = std::any_of(extra.begin(), extra.end(),
                                 [](const auto& f) { return lower(f.name) == "from"; });
  if (from.empty() && !from_header)
    refuse("invalidProperties", "A draft needs a from address.", {"from"});
  if (!from.empty()) m.from = from.front();
  m.to = address_list(obj, "to");
  m.cc = address_list(obj, "cc");
  m.bcc = address_list(obj, "bcc");
  m.reply_to = address_list(obj, "replyTo");
  auto sender = address_list(obj, "sender");
  if (!sender.empty()) m.sender = sender.front();
  if (obj.contains("subject") && !obj["subject"].is_null()) {
    if (!obj["subject"].is_string() || !no_line_breaks(obj["subject"].get<std::string>()))
      refuse("invalidProperties", "subject must be one line of text.", {"subject"});
    m.subject = obj["subject"].get<std::string>();
  }
  auto message_id = id_list(obj, "messageId");
  // The property is a list, as JMAP defines it, yet a message carries a single Message-ID, so a
  // second one is refused.
  if (message_id.size() > 1)
    refuse("invalidProperties", "A message has one Message-ID.", {"messageId"});
  if (!message_id.empty()) m.message_id = message_id.front();
  m.in_reply_to = id_list(obj, "inReplyTo");
  m.references = id_list(obj, "references");
  // The date when sentAt is missing or null.
  m.date = ctx.app.now();
  if (obj.contains("sentAt") && !obj["sentAt"].is_null()) {
    std::optional<std::string> date;
    if (obj["sentAt"].is_string())
      date = mime::encode_date_header(obj["sentAt"].get<std::string>());
    if (!date) refuse("invalidProperties", "sentAt must be a date-time.", {"sentAt"});
    // Goes in as a header field, so set_headers puts it in place of the date from the builder. It
    // cannot collide with a header:Date member, because header_members refuses that beside sentAt.
    extra.push_back({"Date", " " + *date});
  }

  // Anything but an object counts as empty, so a part that refers to a value is refused in
  // text_value. It is a named local because BodyBuilder keeps a reference to it.
  const Json values = obj.contains("bodyValues") && obj["bodyValues"].is_object()
                          ? obj["bodyValues"]
                          : Json::object();
  BodyBuilder body(values, rights, store);
  std::string raw;
  if (obj.contains("bodyStructure") && !obj["bodyStructure"].is_null()) {
    // The two ways of giving a body cannot be mixed. Presence decides here as well: "textBody":
    // null beside a bodyStructure is refused.
    for (const char* k : {"textBody", "htmlBody", "attachments"})
      if (obj.contains(k))
        refuse("invalidProperties", std::string("bodyStructure and ") + k + " exclude each other.",
               {"bodyStructure", k});
    mime::OutgoingPart tree = body.part(obj["bodyStructure"], 0);
    raw = mime::build_message(m, tree);
  } else {
    // These three calls share the counters in body, and attachments has to come last for its early
    // count to include the text parts.
    m.text = body.body_text(obj, "textBody", "text/plain");
    m.html = body.body_text(obj, "htmlBody", "text/html");
    m.attachments = body.attachments(obj);
    raw = mime::build_message(m);
  }
  // Fields given as header: members replace what the builder wrote.
  if (!extra.empty()) raw = mime::set_headers(raw, extra);

  mail::NewEmail email;
  email.raw = std::move(raw);
  email.mailbox_ids.assign(mailbox_ids.begin(), mailbox_ids.end());
  email.keywords = keywords;
  // The arrival time is now unless receivedAt can be parsed. An unreadable value is ignored,
  // whereas a bad sentAt refuses the message.
  email.received_at = ctx.app.now();
  if (obj.contains("receivedAt") && obj["receivedAt"].is_string())
    if (auto t = mail::parse_utc_date(obj["receivedAt"].get<std::string>())) email.received_at = *t;
  return store.add_email(rights.account_id(), email);
}

}  // namespace

// Returns the id of the stored message, or an empty string with error set when the object was
// refused. On success error is left untouched. Only Refusal is caught, so any other exception
// passes through to the caller.
std::string create_email(const Json& obj, const sharing::Rights& rights, RequestContext& ctx,
                         Json& error) {
  try {
    return create(obj, rights, ctx);
  } catch (const Refusal& r) {
    error = r.error;
    return {};
  }
}

}  // namespace workspace::jmap
