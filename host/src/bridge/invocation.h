#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::bridge {

using Bytes = std::vector<std::uint8_t>;

// A command that cannot be carried out: refused, malformed or failed. Its
// message is what the page sees as the call's error.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One command call from the page: "plugin:<group>|<name>" and its argument
// record. Byte arguments travel beside the JSON record, never inside it: the
// record holds {"$bytes": n} where the page passed bytes, n indexing `blobs`.
struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::vector<Bytes> blobs;

  // The argument `name`, or nullptr when it is absent or null.
  const nlohmann::json* find(const std::string& name) const;
  // Typed argument readers; they throw CommandError naming the argument.
  std::string string_arg(const std::string& name) const;
  std::uint32_t rid_arg(const std::string& name = "rid") const;
  // A byte argument: a {"$bytes": n} reference or a list of numbers 0..255.
  Bytes bytes_from(const nlohmann::json& value) const;
};

}  // namespace corvane::bridge
