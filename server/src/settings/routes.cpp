// The signed-in user's mail settings and the tenant's organisation footer.
//
//   GET  /settings/mail            {signature, orgFooter, outOfOffice: {enabled, subject, message}}
//   POST /settings/signature       {signature}            (HTML, stored cleaned)
//   POST /settings/out-of-office   {enabled, subject, message}
//   POST /settings/language        {language: "en" | "fr"} (of the mail the server writes)
//   POST /admin/org-footer         {footer}               (tenant administrators only)
//
// The out-of-office reply itself is sent at delivery (settings/auto_reply.h).

#include "delivery/outgoing.h"
#include "delivery/pipeline.h"
#include "http/endpoint.h"
#include "mail/service.h"
#include "settings/auto_reply.h"
#include "settings/limits.h"
#include "settings/sanitize.h"
#include "settings/settings_store.h"

namespace workspace::settings {

namespace {

using http::HttpError;

// Reads an optional text member: missing and null both give an empty string, while any other type
// is a 400. The limit counts bytes, not characters, so accented text reaches it sooner.
std::string text_member(const Json& body, const char* key, std::size_t max_bytes,
                        const char* what) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw HttpError(400, std::string("`") + key + "` must be text.");
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() > max_bytes)
    throw HttpError(400, std::string(what) + " is too long: at most " +
                             std::to_string(max_bytes / 1024) + " KB.");
  return text;
}

Json mail_settings(http::JsonCall& call) {
  MailSettings s = load(call.app.db(), call.user().id);
  return {{"signature", s.signature},
          {"orgFooter", org_footer(call.app.db(), call.user().tenant_id)},
          {"outOfOffice",
           {{"enabled", s.out_of_office.enabled},
            {"subject", s.out_of_office.subject},
            {"message", s.out_of_office.message}}},
          {"language", s.language.empty() ? "en" : s.language}};
}

Json set_language(http::JsonCall& call) {
  auto language = call.body.find("language");
  if (language == call.body.end() || !language->is_string() ||
      (language->get<std::string>() != "en" && language->get<std::string>() != "fr"))
    throw HttpError(400, "`language` must be \"en\" or \"fr\".");
  save_language(call.app.db(), call.user().id, language->get<std::string>());
  return {{"language", language->get<std::string>()}};
}

// The size limit applies to the HTML as received, before cleaning. The answer carries the cleaned
// HTML, so the client can show what was really stored, which may differ from what it sent.
Json set_signature(http::JsonCall& call) {
  std::string html =
      sanitize_html(text_member(call.body, "signature", kMaxSignatureBytes, "The signature"));
  save_signature(call.app.db(), call.user().id, html);
  return {{"signature", html}};
}

// Replaces the whole reply, not just the members sent: a missing subject or message is stored as
// empty. A client that only flips `enabled` must therefore send both texts again to keep them.
Json set_out_of_office(http::JsonCall& call) {
  auto enabled = call.body.find("enabled");
  if (enabled == call.body.end() || !enabled->is_boolean())
    throw HttpError(400, "`enabled` must be true or false.");
  std::string subject = text_member(call.body, "subject", kMaxAutoReplySubjectBytes, "The subject");
  // The subject ends up in a mail header, where a line break would end the field and let the rest
  // be read as another header.
  if (subject.find_first_of("\r\n") != std::string::npos)
    throw HttpError(400, "The subject must be one line.");
  std::string message = text_member(call.body, "message", kMaxAutoReplyMessageBytes, "The message");
  // Blank text is refused only when turning the reply on; it can be turned off with no message at
  // all.
  if (enabled->get<bool>() && message.find_first_not_of(" \t\r\n") == std::string::npos)
    throw HttpError(400, "An automatic reply needs a message.");
  save_out_of_office(call.app.db(), call.user().id, enabled->get<bool>(), subject, message);
  return Json::object();
}

// The tenant comes from the caller's own account, never from the body, so an administrator can
// change only their own organisation's footer.
Json set_org_footer(http::JsonCall& call) {
  std::string html = sanitize_html(text_member(call.body, "footer", kMaxFooterBytes, "The footer"));
  save_org_footer(call.app.db(), call.user().tenant_id, html);
  return {{"footer", html}};
}

// Gives the first role found among the message's mailboxes, in the order they are listed. An empty
// result means no message or no mailbox with a role, and does not stop a reply.
std::string filed_role(mail::MailStore& store, const std::string& email_id) {
  auto email = store.email(email_id);
  if (!email) return "";
  for (const auto& id : email->mailbox_ids)
    if (auto box = store.mailbox(id); box && box->role) return *box->role;
  return "";
}

// Answers a delivered message when its recipient is away.
void answer_while_away(App& app, delivery::Delivery& copy) {
  const User& recipient = copy.recipient;
  const mime::ParsedMessage& message = copy.message;
  MailSettings s = load(app.db(), recipient.id);
  if (!s.out_of_office.enabled) return;
  auto& store = mail::service(app).store();
  auto to = auto_reply_recipient(recipient, copy.mail_from, message,
                                 filed_role(store, copy.email_id.value_or("")));
  if (!to) return;
  // Claimed last, after the checks that can refuse: a claim made for a message that then gets no
  // answer would silence the reply to that sender's next one. It comes before sending, so that of
  // two deliveries at once only one answers.
  if (!claim_auto_reply(app.db(), recipient.id, *to, s.out_of_office.period, app.now())) return;
  std::string raw = build_auto_reply(recipient, s.out_of_office, message, *to, app.now());
  delivery::send_outgoing(app, {delivery::Origin::auto_reply, recipient.email, {*to}, raw});
}

// Constructing this static object registers the module; `install` then hooks the reply into
// delivery, the clean-up into user deletion, and the endpoints into the router.
const RouteRegistrar registrar({
    .name = "settings",
    .install =
        [](Router& router, App& app) {
          delivery::add_step(app, delivery::Stage::out_of_office, answer_while_away);
          app.hooks().user_deleting.push_back(
              [](App& a, const User& user) { forget_user(a.db(), user.id); });
          auto signed_in = [&app](http::JsonEndpoint fn) {
            return http::json_endpoint(app, http::Caller::signed_in, std::move(fn));
          };
          router.Get("/settings/mail", signed_in(mail_settings));
          router.Post("/settings/signature", signed_in(set_signature));
          router.Post("/settings/out-of-office", signed_in(set_out_of_office));
          router.Post("/settings/language", signed_in(set_language));
          // The one route here that asks for more than a signed-in user, since the footer applies
          // to the whole tenant.
          router.Post("/admin/org-footer",
                      http::json_endpoint(app, http::Caller::tenant_admin, set_org_footer));
        },
    .order = 170,
});

}  // namespace

}  // namespace workspace::settings
