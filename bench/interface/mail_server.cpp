// A workspace server for the mail screen benchmark: serves the built interface, with one user
// whose inbox holds a small folder and one whose inbox holds a large one. Prints one JSON line
// with the address and the users, then serves until its standard input closes.
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "main/server.h"
#include "mail/bulk.h"
#include "mail/service.h"
#include "util/crypto.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: mail_server DIST_DIR [LARGE] [SMALL]\n";
    return 2;
  }
  long large = argc > 2 ? std::stol(argv[2]) : 100000;
  long small = argc > 3 ? std::stol(argv[3]) : 100;
  auto dir = std::filesystem::temp_directory_path() /
             ("mail-bench-" + workspace::crypto::random_id(8));
  workspace::ServerOptions options;
  options.http_listen = "127.0.0.1:0";
  options.data_dir = dir.string();
  options.dist_dir = argv[1];
  workspace::WorkspaceServer server(options);
  server.start();
  auto& app = server.app();
  auto tenant = app.users().create_tenant("Bench");
  app.users().add_domain({"bench.test", tenant.id, true, false, ""});
  auto small_user = app.create_user(tenant.id, "small@bench.test", "Small", "password-small-1", false);
  auto large_user = app.create_user(tenant.id, "large@bench.test", "Large", "password-large-1", false);
  auto& store = workspace::mail::service(app).store();
  workspace::mail::generate_bulk(store, small_user.id,
                                 *store.mailbox_by_role(small_user.id, "inbox"), small, app.now());
  workspace::mail::generate_bulk(store, large_user.id,
                                 *store.mailbox_by_role(large_user.id, "inbox"), large, app.now());
  nlohmann::json ready = {
      {"baseUrl", "http://127.0.0.1:" + std::to_string(server.http_port())},
      {"small", {{"email", "small@bench.test"}, {"password", "password-small-1"}, {"count", small}}},
      {"large", {{"email", "large@bench.test"}, {"password", "password-large-1"}, {"count", large}}},
  };
  std::cout << ready.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
