// EmailSubmission/set: sends a stored message and files it afterwards.

#include <algorithm>
#include <set>

#include "delivery/outgoing.h"
#include "jmap/email_json.h"
#include "jmap/set_response.h"
#include "mime/build.h"

namespace workspace::jmap {

// Takes each creation through the same steps: rights, message lookup, envelope, sender check,
// sending, then filing. Each refusal comes before the sending step and is reported for that
// creation alone, so the others still go out.
Json email_submission_set(const Json& args, RequestContext& ctx) {
  mail::Access access;
  std::string account = require_account(args, ctx, access);
  sharing::Rights rights(ctx.user.id, account, access);
  auto& store = ctx.mail.store();
  const std::string old_state = store.view_state(account, "EmailSubmission", access);
  SetResponse out;
  // A missing member becomes an empty object or list. An explicit null is let through as well,
  // which is why the code below tests the type again before looking inside.
  const Json on_update = args.value("onSuccessUpdateEmail", Json::object());
  const Json on_destroy = args.value("onSuccessDestroyEmail", Json::array());
  if (!on_update.is_object() && !on_update.is_null())
    throw MethodError("invalidArguments", "onSuccessUpdateEmail must be an object.");
  if (!on_destroy.is_array() && !on_destroy.is_null())
    throw MethodError("invalidArguments", "onSuccessDestroyEmail must be a list.");
  if (args.contains("create") && args["create"].is_object()) {
    for (auto& [cid, obj] : args["create"].items()) {
      // Tested inside the loop so that each creation gets its own refusal in the answer instead of
      // one error for the whole call.
      if (!rights.sends()) {
        out.not_created[cid] = set_error("forbiddenFrom", "You may not send from this mailbox.");
        continue;
      }
      // Sending always changes the message afterwards (filed in Sent, updated
      // or destroyed as asked), which needs write access.
      if (!rights.writes()) {
        out.not_created[cid] = set_error("forbidden", "This mailbox is shared read-only.");
        continue;
      }
      std::string email_id =
          obj.is_object() && obj.contains("emailId") && obj["emailId"].is_string()
              ? resolve_id(obj["emailId"].get<std::string>(), ctx)
              : "";
      auto e = store.email(email_id);
      if (!e || !rights.sees_email(*e)) {
        out.not_created[cid] = set_error("invalidProperties", "Unknown emailId.");
        continue;
      }
      auto raw = store.raw(email_id);
      mime::ParsedMessage parsed = mime::parse_message(raw.value_or(""));
      std::string mail_from;
      std::vector<std::string> rcpt;
      const Json envelope = obj.value("envelope", Json());
      // An envelope object replaces the header addresses entirely; the two are not mixed. An
      // envelope without a usable rcptTo therefore leaves `rcpt` empty and ends in noRecipients,
      // even if the message has a To header.
      if (envelope.is_object()) {
        if (envelope.contains("mailFrom") && envelope["mailFrom"].is_object())
          mail_from = envelope["mailFrom"].value("email", std::string());
        if (envelope.contains("rcptTo") && envelope["rcptTo"].is_array())
          for (const Json& r : envelope["rcptTo"])
            if (r.is_object() && r.contains("email") && r["email"].is_string())
              rcpt.push_back(r["email"].get<std::string>());
      } else {
        // The first From address becomes the envelope sender. With To b, Cc c and Bcc d the
        // recipients are b, c and d: Bcc people must be collected here, since their header is
        // removed before delivery.
        if (!parsed.from.empty()) mail_from = parsed.from.front().email;
        for (const auto* list : {&parsed.to, &parsed.cc, &parsed.bcc})
          for (const auto& a : *list) rcpt.push_back(a.email);
      }
      // The check sees both the parsed headers and the envelope sender, as the two can differ when
      // the client supplies an envelope. A filled result is the text of the refusal.
      if (auto refusal = sharing::check_senders(ctx.app, ctx.user, rights, parsed, mail_from)) {
        out.not_created[cid] = set_error("forbiddenFrom", *refusal);
        continue;
      }
      if (rcpt.empty()) {
        out.not_created[cid] = set_error("noRecipients", "The message has no recipients.");
        continue;
      }
      // Two texts are derived from the stored one. `sent_raw` is what the sender keeps, with a
      // Sender header added when someone acts on behalf of the mailbox and the message names none.
      // `delivered_raw` is that text without Bcc.
      std::string sent_raw = *raw;
      if (rights.on_behalf() && parsed.sender.empty())
        sent_raw = mime::prepend_header(sent_raw, "Sender", ctx.user.email);
      // Recipients never see the Bcc list; the sender's copy keeps it.
      std::string delivered_raw = mime::remove_header(sent_raw, "Bcc");
      // This is the point of no return: the refusals all lie above it, because a message that has
      // been sent cannot be called back. What follows files the message and reports on each
      // recipient.
      auto report = delivery::send_outgoing(
          ctx.app,
          {delivery::Origin::submission, normalize_address(mail_from), rcpt, delivered_raw});
      // What becomes of the message: the caller's onSuccess instructions, or
      // else filed in Sent, read and no longer a draft.
      bool destroy_it = on_destroy.is_array() && std::find(on_destroy.begin(), on_destroy.end(),
                                                           Json("#" + cid)) != on_destroy.end();
      // The instructions name the submission by its creation id with "#" in front, so creation
      // "s1" is matched by "#s1". If both instructions name it, destroying wins, as it is tested
      // first.
      bool update_it = on_update.is_object() && on_update.contains("#" + cid);
      if (destroy_it) {
        store.destroy_email(email_id);
      } else if (update_it) {
        std::string target = email_id;
        // The texts differ only when a Sender header was added. The stored message must then be
        // replaced to match what was sent: a copy with the same folders and keywords is added
        // first, and the original is destroyed after that.
        if (sent_raw != *raw) {
          mail::NewEmail copy;
          copy.raw = sent_raw;
          copy.mailbox_ids = e->mailbox_ids;
          copy.keywords = e->keywords;
          copy.received_at = ctx.app.now();
          target = store.add_email(account, copy);
          store.destroy_email(email_id);
        }
        // The target may be the new copy, so its row is read again. apply_email_patch compares
        // against the row it is given and writes to that row's id, so passing the old `e` would
        // aim at the destroyed message.
        if (auto fresh = store.email(target))
          apply_email_patch(*fresh, on_update["#" + cid], rights, ctx);
      } else {
        std::set<std::string> keywords = e->keywords;
        keywords.erase("$draft");
        keywords.insert("$seen");
        auto sent = store.mailbox_by_role(account, "sent");
        if (sent_raw != *raw) {
          mail::NewEmail copy;
          copy.raw = sent_raw;
          // Without a folder in the sent role, the copy goes to the first folder the message was
          // in, because a message must stay in some folder.
          copy.mailbox_ids = {sent.value_or(e->mailbox_ids.front())};
          copy.keywords = keywords;
          copy.received_at = ctx.app.now();
          store.add_email(account, copy);
          store.destroy_email(email_id);
        } else {
          // The text is unchanged, so the message keeps its id and only its keywords and folders
          // move. Setting the folders to Sent alone takes it out of Drafts or wherever else it
          // was; with no sent folder it stays put.
          store.set_keywords(email_id, keywords);
          if (sent) store.set_mailboxes(email_id, {*sent});
        }
      }
      // The id joins "s", the current time and the email id: time 1000 and email "x5" would give
      // "s1000x5".
      std::string sub_id = "s" + std::to_string(ctx.app.now()) + email_id;
      if (ctx.call) ctx.call->created_ids[cid] = sub_id;
      // Built from the three groups of the delivery report, with one entry for each address. A
      // recipient without a mailbox shows up here as a failed delivery, while the submission
      // itself still counts as created.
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
  return out.to_json(account, old_state, store.view_state(account, "EmailSubmission", access));
}

namespace {
// Registered under the submission capability, so a request that lists only the mail capability
// gets unknownMethod for this call.
MethodRegistrar submission("EmailSubmission/set", kSubmission, email_submission_set);
}  // namespace

}  // namespace workspace::jmap
