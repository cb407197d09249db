#pragma once

// Where an import may connect: the server name as typed, checked, and the
// one address it will connect to.

#include <optional>
#include <string>

namespace workspace::imports {

struct CheckedTarget {
  std::string address;  // empty with `detail` set when refused
  int status = 200;
  std::string detail;
};

// Refuses names that are not host names or IP literals, names that do not
// resolve, and (unless `allow_private`) any name with an address that is
// not on the public internet: loopback, link-local, private and the like.
CheckedTarget check_target(const std::string& host, bool allow_private);

}  // namespace workspace::imports
