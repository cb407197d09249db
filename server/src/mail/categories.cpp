// Categories of the mail store (named, coloured keywords).

#include "mail/mail_store.h"
#include "mail/store_util.h"

namespace workspace::mail {

using detail::opt_text;

std::vector<Category> MailStore::categories(const std::string& account_id) {
  std::vector<Category> out;
  for (const Row& r : db_.query(
           "SELECT id, name, color FROM categories WHERE account_id = ? ORDER BY id", account_id))
    out.push_back({"c" + std::to_string(r.int64(0)), r.text(1), opt_text(r, 2)});
  return out;
}

// The account is part of the lookup, so an id of another account gives nullopt just like a
// malformed or unknown one.
std::optional<Category> MailStore::category(const std::string& account_id, const std::string& id) {
  auto n = parse_id(id, 'c');
  if (!n) return std::nullopt;
  auto r = db_.query_one("SELECT id, name, color FROM categories WHERE id = ? AND account_id = ?",
                         *n, account_id);
  if (!r) return std::nullopt;
  return Category{id, r->text(1), opt_text(*r, 2)};
}

Category MailStore::create_category(const std::string& account_id, const std::string& name,
                                    const std::optional<std::string>& color) {
  db_.execute("INSERT INTO categories(account_id, name, color) VALUES (?, ?, ?)", account_id, name,
              color);
  // The row number has to be read before changed(), whose pruning can insert rows of its own.
  Category c{"c" + std::to_string(db_.last_insert_rowid()), name, color};
  changed(account_id, {"Category"});
  return c;
}

// The account to notify comes from the row itself. A malformed or unknown id is ignored, and no
// change is announced.
void MailStore::update_category(const std::string& id, const std::string& name,
                                const std::optional<std::string>& color) {
  auto n = parse_id(id, 'c');
  if (!n) return;
  auto r = db_.query_one("SELECT account_id FROM categories WHERE id = ?", *n);
  if (!r) return;
  // Messages carry a keyword made from the category's id, not its name, so a rename does not touch
  // them.
  db_.execute("UPDATE categories SET name = ?, color = ? WHERE id = ?", name, color, *n);
  changed(r->text(0), {"Category"});
}

void MailStore::destroy_category(const std::string& account_id, const std::string& id) {
  auto n = parse_id(id, 'c');
  if (!n) return;
  // Category "c5" marks its messages with "$category_c5".
  std::string keyword = "$category_" + id;
  db_.transaction([&] {
    // The matching rows are fetched before the loop starts, so reindexing can change
    // email_keywords while it runs. Each message is indexed again with the keywords it has left.
    for (const Row& r :
         db_.query("SELECT email_id FROM email_keywords WHERE account_id = ? AND keyword = ?",
                   account_id, keyword)) {
      auto e = email("m" + std::to_string(r.int64(0)));
      if (!e) continue;
      e->keywords.erase(keyword);
      index_keywords(r.int64(0), account_id, e->received_at, e->keywords);
    }
    db_.execute("DELETE FROM categories WHERE id = ? AND account_id = ?", *n, account_id);
  });
  // Announced after the transaction, so listeners find the finished result. Email is named as well
  // because messages lost a keyword.
  changed(account_id, {"Category", "Email"});
}

}  // namespace workspace::mail
