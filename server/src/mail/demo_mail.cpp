// Demo mail for the demo accounts: conversations across Inbox and Sent, HTML
// with an inline image, attachments, categories, flagged and unread mixes, a
// junk message that fails DMARC, list mail offering unsubscribe, a folder
// tree and one mailbox shared with another user.

#include "app/app.h"
#include "mail/bulk.h"
#include "mail/service.h"
#include "mime/build.h"

namespace workspace::mail {

namespace {

// A 1x1 PNG.
const unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x60, 0x68, 0xd8, 0xf8, 0x0f, 0x00, 0x02, 0x83, 0x01, 0x80, 0x0e, 0x9f,
    0x72, 0x7d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Carries one fixed now, so the ages given to add() count back from the same moment across both
// seeded accounts.
struct Seeder {
  App& app;
  MailStore& store;
  std::int64_t now;

  // Takes the message by value, so stamping the date leaves the caller's copy alone and its
  // message_id can still be used by later replies. The age is in minutes while now counts in
  // seconds: 90 gives now - 5400. Date header and received time are the same moment. The message
  // is built to raw bytes and stored through add_email(), so it is parsed, threaded and indexed
  // there.
  std::string add(const std::string& account, const std::string& mailbox, mime::OutgoingMessage m,
                  std::set<std::string> keywords, std::int64_t minutes_ago,
                  std::optional<mime::AuthResults> auth = mime::uniform_verdict("pass")) {
    m.date = now - minutes_ago * 60;
    NewEmail e;
    e.raw = mime::build_message(m);
    e.mailbox_ids = {mailbox};
    e.keywords = std::move(keywords);
    e.received_at = m.date;
    e.authentication = auth;
    return store.add_email(account, e);
  }
  // A missing role mailbox gives a string that is no mailbox id, so ensure_account() has to run
  // before this.
  std::string role(const std::string& account, const std::string& r) {
    return store.mailbox_by_role(account, r).value_or("");
  }
};

mime::Address addr(const User& u) { return {u.display_name(), u.email}; }

// Fills the account of me alone; peer appears as sender and recipient but gets nothing stored.
// Seeding both sides takes two calls with the users swapped.
void seed_user(Seeder& s, const User& me, const User& peer) {
  const std::string a = me.id;
  // Creates the inbox, sent and junk mailboxes that the next line looks up, if they are not there
  // yet.
  s.store.ensure_account(a);
  std::string inbox = s.role(a, "inbox"), sent = s.role(a, "sent"), junk = s.role(a, "junk");
  std::string projects =
      s.store.create_mailbox(a, "Projects", std::nullopt, std::nullopt, "#3f7cac");
  // Projects has to be created first, because Atlas takes its id as parent.
  std::string atlas = s.store.create_mailbox(a, "Atlas", projects);
  std::string receipts =
      s.store.create_mailbox(a, "Receipts", std::nullopt, std::nullopt, "#c07a3e");
  // Messages refer to a category by its keyword, so the categories are created before the mail
  // that carries them.
  Category work = s.store.create_category(a, "Work", "#3f7cac");
  Category personal = s.store.create_category(a, "Personal", "#5b8a72");

  // A conversation: peer writes, I answer from Sent, peer answers with a file.
  mime::OutgoingMessage first;
  first.from = addr(peer);
  first.to = {addr(me)};
  first.subject = "Quarterly report draft";
  // The user id inside the message id gives the two seeded accounts different ids for their copies
  // of this conversation.
  first.message_id = "q3-report-1." + me.id + "@kiv.test";
  first.text =
      "Hi,\n\nHere is where the quarterly report stands. Could you look at the numbers "
      "in section 2 before Thursday?\n\nThanks";
  s.add(a, inbox, first, {"$seen", work.keyword()}, 60 * 26);
  mime::OutgoingMessage reply;
  reply.from = addr(me);
  reply.to = {addr(peer)};
  reply.subject = "Re: Quarterly report draft";
  reply.message_id = "q3-report-2." + me.id + "@kiv.test";
  // Threading goes by message ids and not by subject, so these links are what joins the reply to
  // the first message.
  reply.in_reply_to = {first.message_id};
  reply.references = {first.message_id};
  reply.text =
      "Looks good overall. Section 2 needs the March figures.\n\n> Could you look at the "
      "numbers in section 2 before Thursday?";
  reply.html =
      "<p>Looks good overall. Section 2 needs the <b>March</b> figures.</p><blockquote>Could "
      "you look at the numbers in section 2 before Thursday?</blockquote>";
  s.add(a, sent, reply, {"$seen"}, 60 * 25);
  mime::OutgoingMessage third;
  third.from = addr(peer);
  third.to = {addr(me)};
  third.subject = "Re: Quarterly report draft";
  third.message_id = "q3-report-3." + me.id + "@kiv.test";
  third.in_reply_to = {reply.message_id};
  // Oldest first and ending with the direct parent, as a References header is written. add_email()
  // reads the list from the back to try the closest message first.
  third.references = {first.message_id, reply.message_id};
  third.text = "Updated with March. The spreadsheet is attached.";
  third.attachments.push_back(
      {"text/csv", "q3-figures.csv", "month,revenue\nJanuary,120\nFebruary,135\nMarch,160\n", ""});
  // Without $seen the message stays unread, so the conversation shows one read and one unread
  // message in the inbox.
  s.add(a, inbox, third, {work.keyword()}, 90);

  // HTML newsletter with an inline image and one-click unsubscribe.
  mime::OutgoingMessage news;
  news.from = {"Northwind Updates", "news@updates.northwind.example"};
  news.to = {addr(me)};
  news.subject = "Your weekly digest";
  news.text = "This week: three new features and a webinar.";
  news.html =
      "<h1>Weekly digest</h1><p><img src=\"cid:logo@northwind\" alt=\"logo\"> Three new "
      "features and a webinar.</p>";
  // The last field is the content id named by the cid: link in the HTML; the two must match for
  // the image to appear inline. The explicit length keeps the zero bytes of the image, at which a
  // plain C string would end.
  news.attachments.push_back({"image/png", "logo.png",
                              std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel),
                              "logo@northwind"});
  // One-click unsubscribe needs both the https address in List-Unsubscribe and the
  // List-Unsubscribe-Post header.
  news.extra_headers = {{"List-Id", "Northwind updates <updates.northwind.example>"},
                        {"List-Unsubscribe",
                         "<mailto:unsubscribe@updates.northwind.example>, "
                         "<https://updates.northwind.example/unsubscribe?u=42>"},
                        {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}};
  s.add(a, inbox, news, {}, 45, mime::uniform_verdict("pass"));

  // Junk that fails DMARC.
  mime::OutgoingMessage junk_mail;
  junk_mail.from = {"Prize Desk", "claims@kiv-test-payments.example"};
  junk_mail.to = {addr(me)};
  junk_mail.subject = "You have won a prize";
  junk_mail.text = "Send your bank details to claim it.";
  // Replaces the pass verdict that add() supplies by default.
  s.add(a, junk, junk_mail, {}, 300, mime::uniform_verdict("fail"));

  // Filed, flagged and unread mixes.
  mime::OutgoingMessage plan;
  plan.from = addr(peer);
  plan.to = {addr(me)};
  plan.subject = "Atlas kickoff plan";
  plan.text = "Kickoff is on Monday at 10:00. Agenda: scope, milestones, risks.";
  // Flagged but not seen, so it counts as unread in Atlas; 60 * 50 minutes puts it 50 hours back.
  s.add(a, atlas, plan, {"$flagged", work.keyword()}, 60 * 50);
  mime::OutgoingMessage receipt;
  receipt.from = {"Café Lumière", "receipts@cafe-lumiere.example"};
  receipt.to = {addr(me)};
  receipt.subject = "Votre reçu — Café Lumière";
  receipt.text = "Merci ! Total : 8,40 €";
  s.add(a, receipts, receipt, {"$seen", personal.keyword()}, 60 * 72);
  mime::OutgoingMessage lunch;
  lunch.from = addr(peer);
  lunch.to = {addr(me)};
  lunch.subject = "Lunch on Friday?";
  lunch.text = "The new place on Rue Oberkampf?";
  s.add(a, inbox, lunch, {"$flagged", personal.keyword()}, 20);
}

// The run step does nothing unless both demo users exist, since each one is the other's
// correspondent.
DemoSeedRegistrar demo_mail({
    .name = "mail",
    .run =
        [](App& app) {
          auto alice = app.users().by_email("alice@kiv.test");
          auto bob = app.users().by_email("bob@kiv.test");
          if (!alice || !bob) return;
          Seeder s{app, service(app).store(), app.now()};
          seed_user(s, *alice, *bob);
          seed_user(s, *bob, *alice);
          // Bob lets Alice read and answer his mail.
          Share share;
          // The folder list stays empty, which sees_mailbox() takes as access to the whole
          // account.
          share.owner_id = bob->id;
          share.delegate_id = alice->id;
          share.can_write = true;
          share.send_mode = "on_behalf";
          service(app).store().set_share(share);
        },
    .order = 200,
});

}  // namespace

}  // namespace workspace::mail
