/*
 * Writes one message as a private .eml file, envelope lines first. The bytes go to a .tmp file
 * that is renamed only after it is closed and its permissions are narrowed, so the final name
 * never shows a file still being written.
 */
#include "delivery/outbox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "util/crypto.h"

namespace workspace::delivery {

namespace {

// Without this, a line break inside an address would start a header line of its own.
std::string one_line(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }),
          s.end());
  return s;
}

}  // namespace

std::filesystem::path write_outbox(App& app, const std::string& mail_from,
                                   const std::vector<std::string>& rcpt_to,
                                   const std::string& raw) {
  // Orders files written within the same millisecond.
  static std::atomic<std::uint64_t> sequence{0};
  // The outbox holds reset codes: only the server's own user may read it.
  auto dir = app.data_dir() / "outbox";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  // Room for the 20 digits of the largest 64-bit number and the terminator. Zero padding keeps
  // text order numeric: 00000009 sorts before 00000010.
  char number[24];
  std::snprintf(number, sizeof number, "%08llu",
                static_cast<unsigned long long>(sequence.fetch_add(1)));
  std::string name =
      std::to_string(app.clock().now_millis()) + "-" + number + "-" + crypto::random_id(8) + ".eml";
  auto tmp = dir / (name + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "X-Envelope-From: " << one_line(mail_from) << "\r\n";
    for (const auto& r : rcpt_to) out << "X-Envelope-To: " << one_line(r) << "\r\n";
    out << raw;
  }
  std::filesystem::permissions(
      tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto path = dir / name;
  std::filesystem::rename(tmp, path);
  return path;
}

}  // namespace workspace::delivery
