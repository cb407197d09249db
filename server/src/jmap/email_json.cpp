#include "jmap/email_json.h"

#include <algorithm>
#include <set>

#include "delivery/deliver.h"
#include "jmap/set_response.h"
#include "mime/build.h"

namespace workspace::jmap {

std::vector<std::string> default_email_properties() {
  return {"id",         "blobId",     "threadId",      "mailboxIds",
          "keywords",   "size",       "receivedAt",    "messageId",
          "inReplyTo",  "references", "sender",        "from",
          "to",         "cc",         "bcc",           "replyTo",
          "subject",    "sentAt",     "hasAttachment", "preview",
          "bodyValues", "textBody",   "htmlBody",      "attachments"};
}

namespace {

Json part_json(const mime::BodyPart& p, const std::string& email_id) {
  auto opt = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  return Json{{"partId", p.part_id},
              {"blobId", "p" + email_id.substr(1) + "-" + p.part_id},
              {"size", p.size},
              {"name", opt(p.name)},
              {"type", p.type},
              {"charset", opt(p.charset)},
              {"disposition", opt(p.disposition)},
              {"cid", opt(p.cid)},
              {"language", nullptr},
              {"location", nullptr}};
}

Json body_value(const std::string& text, std::int64_t max) {
  bool truncated = max > 0 && static_cast<std::int64_t>(text.size()) > max;
  std::string value =
      truncated ? mime::to_valid_utf8(text.substr(0, static_cast<std::size_t>(max))) : text;
  return Json{{"value", value}, {"isEncodingProblem", false}, {"isTruncated", truncated}};
}

}  // namespace

Json email_json(const mail::EmailRow& e, const EmailFetch& fetch, mail::MailStore& store) {
  Json out{{"id", e.id}};
  std::optional<mime::ParsedMessage> parsed;
  auto body = [&]() -> const mime::ParsedMessage& {
    if (!parsed) parsed = mime::parse_message(store.raw(e.id).value_or(""));
    return *parsed;
  };
  auto addresses = [&](const char* key) -> Json {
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
    else if (p == "textBody" || p == "htmlBody" || p == "attachments") {
      const auto& m = body();
      const auto& list = p == "textBody"   ? m.text_body
                         : p == "htmlBody" ? m.html_body
                                           : m.attachments;
      Json parts = Json::array();
      for (std::size_t i : list) parts.push_back(part_json(m.parts[i], e.id));
      out[p] = parts;
    } else if (p == "bodyValues") {
      const auto& m = body();
      Json values = Json::object();
      if (fetch.text_values)
        for (std::size_t i : m.text_body)
          values[m.parts[i].part_id] = body_value(m.parts[i].text, fetch.max_value_bytes);
      if (fetch.html_values)
        for (std::size_t i : m.html_body)
          values[m.parts[i].part_id] = body_value(m.parts[i].text, fetch.max_value_bytes);
      out[p] = values;
    } else {
      out[p] = nullptr;  // unknown or unsupported property
    }
  }
  return out;
}

// ---- Email/set -----------------------------------------------------------------

namespace {

Json set_error(const std::string& type, const std::string& description = "") {
  Json e{{"type", type}};
  if (!description.empty()) e["description"] = description;
  return e;
}

std::string resolve(const std::string& id, RequestContext& ctx) {
  if (!id.empty() && id[0] == '#' && ctx.call) {
    auto it = ctx.call->created_ids.find(id.substr(1));
    if (it != ctx.call->created_ids.end()) return it->second;
  }
  return id;
}

std::vector<mime::Address> parse_addresses(const Json& v) {
  std::vector<mime::Address> out;
  if (!v.is_array()) return out;
  for (const Json& a : v) {
    if (!a.is_object() || !a.contains("email") || !a["email"].is_string()) continue;
    mime::Address addr;
    addr.email = a["email"].get<std::string>();
    if (a.contains("name") && a["name"].is_string()) addr.name = a["name"].get<std::string>();
    out.push_back(addr);
  }
  return out;
}

std::vector<std::string> parse_strings(const Json& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const Json& s : v)
      if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

bool email_visible(const mail::EmailRow& e, const mail::Access& a) {
  if (a.folders.empty()) return true;
  return std::any_of(e.mailbox_ids.begin(), e.mailbox_ids.end(),
                     [&](const std::string& m) { return a.sees_mailbox(m); });
}

// Checks that every mailbox id belongs to the account and is visible.
bool mailboxes_ok(const std::set<std::string>& ids, const std::string& account,
                  const mail::Access& access, mail::MailStore& store) {
  for (const auto& id : ids) {
    auto m = store.mailbox(id);
    if (!m || m->account_id != account || !access.sees_mailbox(id)) return false;
  }
  return true;
}

// Builds and stores a draft; returns the new id or throws a SetError json.
std::string create_email(const Json& obj, const std::string& account, const mail::Access& access,
                         RequestContext& ctx, Json& error) {
  auto& store = ctx.mail.store();
  std::set<std::string> mailbox_ids;
  if (obj.contains("mailboxIds") && obj["mailboxIds"].is_object())
    for (auto& [id, on] : obj["mailboxIds"].items())
      if (on == true) mailbox_ids.insert(resolve(id, ctx));
  if (mailbox_ids.empty() || !mailboxes_ok(mailbox_ids, account, access, store)) {
    error = set_error("invalidProperties", "mailboxIds must name folders of this account.");
    return {};
  }
  std::set<std::string> keywords;
  if (obj.contains("keywords") && obj["keywords"].is_object())
    for (auto& [k, on] : obj["keywords"].items())
      if (on == true) {
        auto n = mail::normalize_keyword(k);
        if (!n) {
          error = set_error("invalidProperties", "Bad keyword " + k + ".");
          return {};
        }
        keywords.insert(*n);
      }
  mime::OutgoingMessage m;
  auto from = parse_addresses(obj.value("from", Json::array()));
  if (from.empty()) {
    error = set_error("invalidProperties", "A draft needs a from address.");
    return {};
  }
  m.from = from.front();
  m.to = parse_addresses(obj.value("to", Json::array()));
  m.cc = parse_addresses(obj.value("cc", Json::array()));
  m.bcc = parse_addresses(obj.value("bcc", Json::array()));
  m.reply_to = parse_addresses(obj.value("replyTo", Json::array()));
  if (obj.contains("sender")) {
    auto s = parse_addresses(obj["sender"]);
    if (!s.empty()) m.sender = s.front();
  }
  m.subject = obj.value("subject", Json("")).is_string() ? obj.value("subject", std::string()) : "";
  m.in_reply_to = parse_strings(obj.value("inReplyTo", Json::array()));
  m.references = parse_strings(obj.value("references", Json::array()));
  const Json values = obj.value("bodyValues", Json::object());
  auto value_of = [&](const Json& parts) {
    std::string text;
    if (!parts.is_array()) return text;
    for (const Json& p : parts) {
      if (!p.is_object() || !p.contains("partId") || !p["partId"].is_string()) continue;
      std::string pid = p["partId"].get<std::string>();
      if (values.is_object() && values.contains(pid) && values[pid].is_object() &&
          values[pid].contains("value") && values[pid]["value"].is_string())
        text += values[pid]["value"].get<std::string>();
    }
    return text;
  };
  m.text = value_of(obj.value("textBody", Json::array()));
  m.html = value_of(obj.value("htmlBody", Json::array()));
  if (obj.contains("attachments") && obj["attachments"].is_array()) {
    for (const Json& a : obj["attachments"]) {
      if (!a.is_object() || !a.contains("blobId") || !a["blobId"].is_string()) continue;
      auto blob = store.blob(account, a["blobId"].get<std::string>());
      if (!blob) {
        error = set_error("blobNotFound", "Unknown attachment blob.");
        error["notFound"] = Json::array({a["blobId"]});
        return {};
      }
      mime::OutgoingAttachment att;
      att.type =
          a.value("type", Json(blob->type)).is_string() ? a.value("type", blob->type) : blob->type;
      att.name =
          a.value("name", Json(blob->name)).is_string() ? a.value("name", blob->name) : blob->name;
      if (a.value("disposition", Json("attachment")) == "inline" && a.contains("cid") &&
          a["cid"].is_string())
        att.cid = a["cid"].get<std::string>();
      att.bytes = std::move(blob->bytes);
      m.attachments.push_back(std::move(att));
    }
  }
  m.date = ctx.app.now();
  mail::NewEmail email;
  email.raw = mime::build_message(m);
  email.mailbox_ids.assign(mailbox_ids.begin(), mailbox_ids.end());
  email.keywords = keywords;
  email.received_at = ctx.app.now();
  if (obj.contains("receivedAt") && obj["receivedAt"].is_string())
    if (auto t = mail::parse_utc_date(obj["receivedAt"].get<std::string>())) email.received_at = *t;
  return store.add_email(account, email);
}

// Applies one Email/set patch; returns an error json or null.
Json apply_patch(const mail::EmailRow& e, const Json& patch, const std::string& account,
                 const mail::Access& access, RequestContext& ctx) {
  if (!patch.is_object()) return set_error("invalidPatch");
  std::set<std::string> keywords = e.keywords;
  std::set<std::string> mailboxes(e.mailbox_ids.begin(), e.mailbox_ids.end());
  bool kw_changed = false, mb_changed = false;
  for (auto& [key, value] : patch.items()) {
    if (key == "keywords") {
      if (!value.is_object()) return set_error("invalidProperties", "keywords must be an object.");
      keywords.clear();
      for (auto& [k, on] : value.items()) {
        auto n = mail::normalize_keyword(k);
        if (!n || on != true) return set_error("invalidProperties", "Bad keyword " + k + ".");
        keywords.insert(*n);
      }
      kw_changed = true;
    } else if (key.rfind("keywords/", 0) == 0) {
      auto n = mail::normalize_keyword(key.substr(9));
      if (!n) return set_error("invalidPatch", "Bad keyword.");
      if (value == true)
        keywords.insert(*n);
      else if (value.is_null() || value == false)
        keywords.erase(*n);
      else
        return set_error("invalidPatch");
      kw_changed = true;
    } else if (key == "mailboxIds") {
      if (!value.is_object())
        return set_error("invalidProperties", "mailboxIds must be an object.");
      // Folders the delegate cannot see stay as they are.
      std::set<std::string> next;
      for (const auto& m : mailboxes)
        if (!access.sees_mailbox(m)) next.insert(m);
      for (auto& [id, on] : value.items())
        if (on == true) next.insert(resolve(id, ctx));
      mailboxes = next;
      mb_changed = true;
    } else if (key.rfind("mailboxIds/", 0) == 0) {
      std::string id = resolve(key.substr(11), ctx);
      if (value == true)
        mailboxes.insert(id);
      else if (value.is_null() || value == false) {
        if (!access.sees_mailbox(id)) return set_error("forbidden");
        mailboxes.erase(id);
      } else
        return set_error("invalidPatch");
      mb_changed = true;
    } else {
      return set_error("invalidProperties", "Only keywords and mailboxIds can change.");
    }
  }
  if (mb_changed) {
    std::set<std::string> added;
    for (const auto& m : mailboxes)
      if (std::find(e.mailbox_ids.begin(), e.mailbox_ids.end(), m) == e.mailbox_ids.end())
        added.insert(m);
    if (!mailboxes_ok(added, account, access, ctx.mail.store()))
      return set_error("invalidProperties", "Unknown folder.");
    if (mailboxes.empty())
      return set_error("invalidProperties", "A message must stay in a folder.");
  }
  if (kw_changed && keywords != e.keywords) ctx.mail.store().set_keywords(e.id, keywords);
  if (mb_changed && mailboxes != std::set<std::string>(e.mailbox_ids.begin(), e.mailbox_ids.end()))
    ctx.mail.store().set_mailboxes(e.id, mailboxes);
  return nullptr;
}

}  // namespace

Json email_set(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto& store = ctx.mail.store();
  const std::string old_state = store.state(account);
  if (!access.write) {
    // A read-only share refuses each change on its own, so that marking a
    // message read while browsing such a mailbox is quietly declined.
    return refuse_all(args, set_error("forbidden", "This mailbox is shared read-only."))
        .to_json(account, old_state, old_state);
  }
  SetResponse out;
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      Json error;
      std::string id = obj.is_object() ? create_email(obj, account, access, ctx, error) : "";
      if (id.empty()) {
        out.not_created[cid] = error.is_null() ? set_error("invalidProperties") : error;
        continue;
      }
      if (ctx.call) ctx.call->created_ids[cid] = id;
      auto row = store.email(id);
      out.created[cid] = Json{{"id", id},
                              {"blobId", "r" + id.substr(1)},
                              {"threadId", row->thread_id},
                              {"size", row->size}};
    }
  }
  if (args.contains("update") && args["update"].is_object()) {
    for (auto& [raw_id, patch] : args["update"].items()) {
      std::string id = resolve(raw_id, ctx);
      auto e = store.email(id);
      if (!e || e->account_id != account || !email_visible(*e, access)) {
        out.not_updated[raw_id] = set_error("notFound");
        continue;
      }
      Json error = apply_patch(*e, patch, account, access, ctx);
      if (error.is_null())
        out.updated[raw_id] = nullptr;
      else
        out.not_updated[raw_id] = error;
    }
  }
  if (args.contains("destroy") && args["destroy"].is_array()) {
    for (const Json& v : args["destroy"]) {
      if (!v.is_string()) continue;
      std::string id = resolve(v.get<std::string>(), ctx);
      auto e = store.email(id);
      if (!e || e->account_id != account || !email_visible(*e, access)) {
        out.not_destroyed[v.get<std::string>()] = set_error("notFound");
        continue;
      }
      store.destroy_email(id);
      out.destroyed.push_back(v);
    }
  }
  return out.to_json(account, old_state, store.state(account));
}

// ---- EmailSubmission/set ------------------------------------------------------------

std::vector<std::string> sendable_addresses(RequestContext& ctx, const std::string& account_id) {
  std::vector<std::string> out;
  auto access = ctx.mail.store().access(ctx.user.id, account_id);
  if (!access.send) return out;
  auto owner = ctx.app.users().by_id(account_id);
  if (!owner) return out;
  out.push_back(owner->email);
  for (const auto& a : owner->aliases) out.push_back(a);
  return out;
}

Json email_submission_set(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  auto& store = ctx.mail.store();
  const std::string old_state = store.state(account);
  SetResponse out;
  std::vector<std::string> allowed = sendable_addresses(ctx, account);
  auto may_use = [&](const std::string& address) {
    std::string a = normalize_address(address);
    return !a.empty() && std::find(allowed.begin(), allowed.end(), a) != allowed.end();
  };
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      if (!access.send) {
        out.not_created[cid] = set_error("forbiddenFrom", "You may not send from this mailbox.");
        continue;
      }
      std::string email_id =
          obj.is_object() ? resolve(obj.value("emailId", std::string()), ctx) : "";
      auto e = store.email(email_id);
      if (!e || e->account_id != account || !email_visible(*e, access)) {
        out.not_created[cid] = set_error("invalidProperties", "Unknown emailId.");
        continue;
      }
      auto raw = store.raw(email_id);
      mime::ParsedMessage parsed = mime::parse_message(raw.value_or(""));
      std::string mail_from;
      std::vector<std::string> rcpt;
      const Json envelope = obj.value("envelope", Json());
      if (envelope.is_object()) {
        if (envelope.contains("mailFrom") && envelope["mailFrom"].is_object())
          mail_from = envelope["mailFrom"].value("email", std::string());
        if (envelope.contains("rcptTo") && envelope["rcptTo"].is_array())
          for (const Json& r : envelope["rcptTo"])
            if (r.is_object() && r.contains("email") && r["email"].is_string())
              rcpt.push_back(r["email"].get<std::string>());
      } else {
        if (!parsed.from.empty()) mail_from = parsed.from.front().email;
        for (const auto* list : {&parsed.to, &parsed.cc, &parsed.bcc})
          for (const auto& a : *list) rcpt.push_back(a.email);
      }
      bool header_ok = !parsed.from.empty() &&
                       std::all_of(parsed.from.begin(), parsed.from.end(),
                                   [&](const mime::Address& a) { return may_use(a.email); });
      if (!may_use(mail_from) || !header_ok) {
        out.not_created[cid] = set_error("forbiddenFrom", "You may not send as that address.");
        continue;
      }
      if (rcpt.empty()) {
        out.not_created[cid] = set_error("noRecipients", "The message has no recipients.");
        continue;
      }
      std::string sent_raw = *raw;
      if (!access.own && access.send_mode == "on_behalf" && parsed.sender.empty())
        sent_raw = mime::prepend_header(sent_raw, "Sender", ctx.user.email);
      // Recipients never see the Bcc list; the sender's copy keeps it.
      std::string delivered_raw = mime::remove_header(sent_raw, "Bcc");
      auto report = delivery::send(ctx.app, normalize_address(mail_from), rcpt, delivered_raw);
      // What becomes of the message: the caller's onSuccess instructions, or
      // else filed in Sent, read and no longer a draft.
      const Json on_update = args.value("onSuccessUpdateEmail", Json::object());
      const Json on_destroy = args.value("onSuccessDestroyEmail", Json::array());
      bool destroy_it = on_destroy.is_array() && std::find(on_destroy.begin(), on_destroy.end(),
                                                           Json("#" + cid)) != on_destroy.end();
      bool update_it = on_update.is_object() && on_update.contains("#" + cid);
      if (destroy_it) {
        store.destroy_email(email_id);
      } else if (update_it) {
        std::string target = email_id;
        if (sent_raw != *raw) {
          mail::NewEmail copy;
          copy.raw = sent_raw;
          copy.mailbox_ids = e->mailbox_ids;
          copy.keywords = e->keywords;
          copy.received_at = ctx.app.now();
          target = store.add_email(account, copy);
          store.destroy_email(email_id);
        }
        if (auto fresh = store.email(target))
          apply_patch(*fresh, on_update["#" + cid], account, access, ctx);
      } else {
        std::set<std::string> keywords = e->keywords;
        keywords.erase("$draft");
        keywords.insert("$seen");
        auto sent = store.mailbox_by_role(account, "sent");
        if (sent_raw != *raw) {
          mail::NewEmail copy;
          copy.raw = sent_raw;
          copy.mailbox_ids = {sent.value_or(e->mailbox_ids.front())};
          copy.keywords = keywords;
          copy.received_at = ctx.app.now();
          store.add_email(account, copy);
          store.destroy_email(email_id);
        } else {
          store.set_keywords(email_id, keywords);
          if (sent) store.set_mailboxes(email_id, {*sent});
        }
      }
      std::string sub_id = "s" + std::to_string(ctx.app.now()) + email_id;
      if (ctx.call) ctx.call->created_ids[cid] = sub_id;
      Json delivery_status = Json::object();
      for (const auto& r : report.delivered)
        delivery_status[r] = {
            {"smtpReply", "250 2.0.0 delivered"}, {"delivered", "yes"}, {"displayed", "unknown"}};
      for (const auto& r : report.outside)
        delivery_status[r] = {
            {"smtpReply", "250 2.0.0 queued"}, {"delivered", "queued"}, {"displayed", "unknown"}};
      for (const auto& r : report.unknown)
        delivery_status[r] = {{"smtpReply", "550 5.1.1 no such mailbox"},
                              {"delivered", "no"},
                              {"displayed", "unknown"}};
      out.created[cid] = Json{{"id", sub_id},
                              {"sendAt", mail::utc_date(ctx.app.now())},
                              {"undoStatus", "final"},
                              {"deliveryStatus", delivery_status}};
    }
  }
  return out.to_json(account, old_state, store.state(account));
}

namespace {
MethodRegistrar submission("EmailSubmission/set", kSubmission, email_submission_set);
MethodRegistrar set("Email/set", kMail, email_set);
}  // namespace

}  // namespace workspace::jmap
