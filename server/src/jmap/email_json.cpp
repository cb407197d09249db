/*
 * Turns the arguments of a fetch into a checked EmailFetch, and a stored e-mail row into a JSON
 * object with the properties it lists. email_fetch goes first and throws for unknown names, which
 * is why email_json has no error branch for them. Values kept in the row are copied from it;
 * headers, body parts and body values make email_json load and parse the raw message, once per
 * e-mail and only when the first such property is met. Body parts are then built by part_json from
 * the parsed structure tree.
 */
#include "jmap/email_json.h"

#include <algorithm>
#include <set>

#include "jmap/header_property.h"
#include "jmap/mail_limits.h"
#include "mime/build.h"

namespace workspace::jmap {

// Used when the request gives no properties or null. It names body properties such as textBody, so
// a request that relies on it makes email_json parse the raw message of every e-mail it returns.
std::vector<std::string> default_email_properties() {
  return {"id",         "blobId",     "threadId",      "mailboxIds",
          "keywords",   "size",       "receivedAt",    "messageId",
          "inReplyTo",  "references", "sender",        "from",
          "to",         "cc",         "bcc",           "replyTo",
          "subject",    "sentAt",     "hasAttachment", "preview",
          "bodyValues", "textBody",   "htmlBody",      "attachments"};
}

// Used when bodyProperties is missing or null. subParts is not in it; email_json adds that itself
// for bodyStructure.
std::vector<std::string> default_body_properties() {
  return {"partId",  "blobId",      "size", "name",     "type",
          "charset", "disposition", "cid",  "language", "location"};
}

namespace {

const std::set<std::string>& standard_properties() {
  static const std::set<std::string> s = [] {
    // Built from the default list, so a property added there is accepted in requests as well. The
    // two inserted names are valid but have to be asked for.
    auto d = default_email_properties();
    std::set<std::string> out(d.begin(), d.end());
    out.insert({"headers", "bodyStructure"});
    return out;
  }();
  return s;
}

// email_fetch accepts these only when the capabilities of the call include kKivMail.
const std::set<std::string>& own_properties() {
  static const std::set<std::string> s{"kiv:authentication", "kiv:flagDue", "kiv:listUnsubscribe"};
  return s;
}

// The closed list for bodyProperties; header: names are checked apart from it, by their prefix and
// parse_header_property.
const std::set<std::string>& body_property_names() {
  static const std::set<std::string> s{"partId", "blobId",   "size",     "headers",
                                       "name",   "type",     "charset",  "disposition",
                                       "cid",    "language", "location", "subParts"};
  return s;
}

// A missing or null argument counts as false. Anything else that is not a boolean, such as 1 or
// "true", is refused rather than converted.
bool flag(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    throw MethodError("invalidArguments", std::string(key) + " must be true or false.");
  return it->get<bool>();
}

// The key must be present in args, which is const and so cannot gain it here; both callers test
// contains first. An empty list is valid and gives an empty result.
std::vector<std::string> string_list(const Json& args, const char* key) {
  std::vector<std::string> out;
  const Json& list = args[key];
  if (!list.is_array())
    throw MethodError("invalidArguments", std::string(key) + " must be a list.");
  for (const Json& p : list) {
    if (!p.is_string())
      throw MethodError("invalidArguments", std::string(key) + " must hold strings.");
    out.push_back(p.get<std::string>());
  }
  return out;
}

}  // namespace

EmailFetch email_fetch(const Json& args, const CallContext* call) {
  EmailFetch fetch;
  // Without a call context this is false, so the kiv: properties are refused as unknown.
  bool own = call && call->capabilities.count(kKivMail);
  if (args.contains("properties") && !args["properties"].is_null()) {
    fetch.properties = string_list(args, "properties");
    for (const auto& p : fetch.properties) {
      // rfind with position 0 is a test for the prefix. A header: name must also parse, so a
      // malformed one fails here; email_json parses the same name again later to get its parts.
      bool known = standard_properties().count(p) || (own && own_properties().count(p)) ||
                   (p.rfind("header:", 0) == 0 && parse_header_property(p));
      if (!known) throw MethodError("invalidArguments", "Unknown property " + p + ".");
    }
  } else {
    fetch.properties = default_email_properties();
  }
  if (args.contains("bodyProperties") && !args["bodyProperties"].is_null()) {
    fetch.body_properties = string_list(args, "bodyProperties");
    for (const auto& p : fetch.body_properties)
      if (!body_property_names().count(p) &&
          !(p.rfind("header:", 0) == 0 && parse_header_property(p)))
        throw MethodError("invalidArguments", "Unknown body property " + p + ".");
  } else {
    fetch.body_properties = default_body_properties();
  }
  // fetchAllBodyValues turns on the other two as well. If all three are false, a requested
  // bodyValues comes out as an empty object.
  fetch.all_values = flag(args, "fetchAllBodyValues");
  fetch.text_values = fetch.all_values || flag(args, "fetchTextBodyValues");
  fetch.html_values = fetch.all_values || flag(args, "fetchHTMLBodyValues");
  if (args.contains("maxBodyValueBytes") && !args["maxBodyValueBytes"].is_null()) {
    const Json& max = args["maxBodyValueBytes"];
    if (!max.is_number_integer() || max.get<std::int64_t>() < 0)
      throw MethodError("invalidArguments", "maxBodyValueBytes must be a non-negative number.");
    fetch.max_value_bytes = max.get<std::int64_t>();
  }
  return fetch;
}

namespace {

// One EmailBodyPart with the properties asked for. `node` is null for leaves
// of textBody/htmlBody/attachments when the tree has no entry for them.
Json part_json(const mime::ParsedMessage& m, const mime::StructureNode& node,
               const std::string& email_id, const std::vector<std::string>& props) {
  // Parsed fields use an empty string for "not given"; the JSON shows that as null.
  auto opt = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  // A leaf node holds an index into m.parts. For a multipart node p is null, so partId and blobId
  // become null and size 0. The blob id of a leaf joins the e-mail id without its first letter and
  // the part id: part 2 of m42 gives p42-2.
  const mime::BodyPart* p = node.leaf ? &m.parts[*node.leaf] : nullptr;
  Json out = Json::object();
  for (const auto& name : props) {
    if (name == "partId")
      out[name] = p ? Json(p->part_id) : Json(nullptr);
    else if (name == "blobId")
      out[name] = p ? Json("p" + email_id.substr(1) + "-" + p->part_id) : Json(nullptr);
    else if (name == "size")
      out[name] = p ? p->size : 0;
    else if (name == "headers") {
      Json h = Json::array();
      for (const auto& f : node.headers) h.push_back({{"name", f.name}, {"value", f.raw}});
      out[name] = h;
    } else if (name == "name")
      out[name] = p ? opt(p->name) : Json(nullptr);
    else if (name == "type")
      out[name] = p ? p->type : node.type;
    else if (name == "charset") {
      // A charset named by the part wins. Without one, text types report us-ascii, the MIME
      // default, and other types report null.
      std::string type = p ? p->type : node.type;
      if (p && !p->charset.empty())
        out[name] = p->charset;
      else
        out[name] = type.rfind("text/", 0) == 0 ? Json("us-ascii") : Json(nullptr);
    } else if (name == "disposition")
      out[name] = opt(p ? p->disposition : node.disposition);
    else if (name == "cid")
      out[name] = p ? opt(p->cid) : Json(nullptr);
    else if (name == "language")
      out[name] = p && !p->language.empty() ? Json(p->language) : Json(nullptr);
    else if (name == "location")
      out[name] = p ? opt(p->location) : Json(nullptr);
    else if (name == "subParts") {
      // A leaf has no children, so the property is left out instead of being null.
      if (node.leaf) continue;
      Json subs = Json::array();
      // The same props go down to each child, so subParts recurses through the whole tree below
      // this node.
      for (const auto& c : node.children) subs.push_back(part_json(m, c, email_id, props));
      out[name] = subs;
    } else if (auto h = parse_header_property(name)) {
      out[name] = header_value(node.headers, *h);
    }
  }
  return out;
}

// Fills out so that out[i] is the tree node of m.parts[i]. Slots with no leaf stay null: leaves 0
// and 2 alone give three slots with null in slot 1. The pointers refer into the tree itself, so
// the parsed message must outlive them and stay in place.
void index_leaves(const mime::StructureNode& node, std::vector<const mime::StructureNode*>& out) {
  if (node.leaf) {
    if (*node.leaf >= out.size()) out.resize(*node.leaf + 1, nullptr);
    out[*node.leaf] = &node;
  }
  for (const auto& c : node.children) index_leaves(c, out);
}

Json body_value(const std::string& text, std::int64_t max) {
  // max counts bytes, and 0 turns the cut off. Example: "aé" is 3 bytes, so max 2 cuts inside the
  // é; the broken tail is replaced by U+FFFD and then removed, leaving "a" with isTruncated true.
  // The value can thus be shorter than max.
  bool truncated = max > 0 && static_cast<std::int64_t>(text.size()) > max;
  std::string value =
      truncated ? mime::to_valid_utf8(text.substr(0, static_cast<std::size_t>(max))) : text;
  // Cutting in the middle of a character leaves U+FFFD; drop it.
  if (truncated && value.size() >= 3 && value.compare(value.size() - 3, 3, "\xEF\xBF\xBD") == 0)
    value.resize(value.size() - 3);
  return Json{{"value", value}, {"isEncodingProblem", false}, {"isTruncated", truncated}};
}

}  // namespace

Json email_json(const mail::EmailRow& e, const EmailFetch& fetch, mail::MailStore& store) {
  // The id is set here whether or not it was asked for, which is why the loop below skips it.
  Json out{{"id", e.id}};
  std::optional<mime::ParsedMessage> parsed;
  std::vector<const mime::StructureNode*> leaves;
  // Parses on first use and hands out the same result afterwards. The leaves are indexed after the
  // assignment because they point into *parsed. If the store has no raw bytes, an empty message is
  // parsed, so the remaining properties can still be answered.
  auto body = [&]() -> const mime::ParsedMessage& {
    if (!parsed) {
      parsed = mime::parse_message(store.raw(e.id).value_or(""));
      index_leaves(parsed->structure, leaves);
    }
    return *parsed;
  };
  auto leaf_json = [&](std::size_t i) {
    // Must run before leaves is read: body() is what fills it.
    const auto& m = body();
    // Stands in for a part without a tree node: it has the part's type and index but no headers,
    // so header properties find nothing in it.
    mime::StructureNode fallback{m.parts[i].type, "", i, {}, {}};
    const mime::StructureNode* node = i < leaves.size() && leaves[i] ? leaves[i] : &fallback;
    return part_json(m, *node, e.id, fetch.body_properties);
  };
  auto addresses = [&](const char* key) -> Json {
    // A missing key, a value that is not a list and an empty list all end as null, so clients
    // never see an empty address list. The keys in the row are the property names themselves.
    const Json& list =
        e.addresses.is_object() && e.addresses.contains(key) ? e.addresses[key] : Json();
    if (!list.is_array() || list.empty()) return nullptr;
    return list;
  };
  auto ids = [&](const char* key) -> Json {
    const Json& list =
        e.message_ids.is_object() && e.message_ids.contains(key) ? e.message_ids[key] : Json();
    if (!list.is_array() || list.empty()) return nullptr;
    return list;
  };
  for (const std::string& p : fetch.properties) {
    if (p == "id") continue;
    if (p == "threadId")
      out[p] = e.thread_id;
    else if (p == "blobId")
      out[p] = "r" + e.id.substr(1);
    else if (p == "mailboxIds") {
      // JMAP writes a set as an object whose keys are the members and whose values are all true;
      // keywords below takes the same form.
      Json m = Json::object();
      for (const auto& id : e.mailbox_ids) m[id] = true;
      out[p] = m;
    } else if (p == "keywords") {
      Json k = Json::object();
      for (const auto& kw : e.keywords) k[kw] = true;
      out[p] = k;
    } else if (p == "from" || p == "to" || p == "cc" || p == "bcc" || p == "replyTo" ||
               p == "sender") {
      out[p] = addresses(p.c_str());
    } else if (p == "subject")
      out[p] = e.subject;
    else if (p == "receivedAt")
      out[p] = mail::utc_date(e.received_at);
    else if (p == "sentAt")
      out[p] = e.sent_at ? Json(mail::utc_date(*e.sent_at)) : Json(nullptr);
    else if (p == "size")
      out[p] = e.size;
    else if (p == "preview")
      out[p] = e.preview;
    else if (p == "hasAttachment")
      out[p] = e.has_attachment;
    else if (p == "messageId" || p == "inReplyTo" || p == "references")
      out[p] = ids(p.c_str());
    else if (p == "kiv:authentication")
      out[p] = e.authentication;
    else if (p == "kiv:flagDue")
      out[p] = e.flag_due ? Json(mail::utc_date(*e.flag_due)) : Json(nullptr);
    else if (p == "kiv:listUnsubscribe")
      out[p] = e.list_unsubscribe;
    else if (p == "headers") {
      Json h = Json::array();
      for (const auto& f : body().headers) h.push_back({{"name", f.name}, {"value", f.raw}});
      out[p] = h;
    } else if (p == "bodyStructure") {
      const auto& m = body();
      // The tree cannot be shown without subParts, so it is added if the client left it out. This
      // is done on a copy, so that textBody, htmlBody and attachments still show just the
      // properties asked for.
      std::vector<std::string> props = fetch.body_properties;
      if (std::find(props.begin(), props.end(), "subParts") == props.end())
        props.push_back("subParts");
      // An empty type at the root gives null instead of a part object.
      out[p] = m.structure.type.empty() ? Json(nullptr) : part_json(m, m.structure, e.id, props);
    } else if (p == "textBody" || p == "htmlBody" || p == "attachments") {
      const auto& m = body();
      // Each of the three lists holds indexes into m.parts, which leaf_json turns into part
      // objects in list order.
      const auto& list = p == "textBody"   ? m.text_body
                         : p == "htmlBody" ? m.html_body
                                           : m.attachments;
      Json parts = Json::array();
      for (std::size_t i : list) parts.push_back(leaf_json(i));
      out[p] = parts;
    } else if (p == "bodyValues") {
      const auto& m = body();
      Json values = Json::object();
      // A set of part indexes, so a part listed in both textBody and htmlBody is converted once,
      // and the parts are visited in message order.
      std::set<std::size_t> wanted;
      if (fetch.text_values) wanted.insert(m.text_body.begin(), m.text_body.end());
      if (fetch.html_values) wanted.insert(m.html_body.begin(), m.html_body.end());
      // Adds the text parts that neither body list names, such as an attached text file. Parts
      // that are not text are left out.
      if (fetch.all_values)
        for (std::size_t i = 0; i < m.parts.size(); ++i)
          if (m.parts[i].is_text) wanted.insert(i);
      // The key is the part id, the same string that partId has in the body lists, so a client can
      // join the two.
      for (std::size_t i : wanted)
        values[m.parts[i].part_id] = body_value(m.parts[i].text, fetch.max_value_bytes);
      out[p] = values;
    } else if (auto h = parse_header_property(p)) {
      // Reads the headers of the message itself; part_json answers the same kind of name from the
      // headers of its node.
      out[p] = header_value(body().headers, *h);
    }
  }
  return out;
}

// ---- shared helpers --------------------------------------------------------------

std::vector<std::string> sendable_addresses(RequestContext& ctx, const std::string& account_id) {
  // Works out the user's rights in the account first, for callers that have only an account id at
  // hand.
  auto rights = sharing::Rights::of(ctx.mail.store(), ctx.user, account_id);
  return sharing::sendable_addresses(ctx.app, ctx.user, rights);
}

}  // namespace workspace::jmap
