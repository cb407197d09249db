/*
 * Reads typed arguments from a command's JSON record and turns a mismatch into a CommandError that
 * names the command. Absent and null arguments are treated alike, and byte references are resolved
 * against the blobs sent beside the record.
 */
#include "bridge/invocation.h"

#include <limits>

namespace corvane::bridge {

const nlohmann::json* Invocation::find(const std::string& name) const {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Invocation::string_arg(const std::string& name) const {
  const auto* value = find(name);
  if (value == nullptr || !value->is_string()) {
    throw CommandError(command + ": argument '" + name + "' must be a string");
  }
  return value->get<std::string>();
}

std::uint32_t Invocation::rid_arg(const std::string& name) const {
  const auto* value = find(name);
  // Checked as a 64-bit value before narrowing, so -1 and 4294967296 are refused instead of
  // wrapping round to some other resource's id.
  if (value == nullptr || !value->is_number_integer() || value->get<std::int64_t>() < 0 ||
      value->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw CommandError(command + ": argument '" + name + "' must be a resource id");
  }
  return value->get<std::uint32_t>();
}

Bytes Invocation::bytes_from(const nlohmann::json& value) const {
  if (value.is_object() && value.size() == 1 && value.contains("$bytes")) {
    const auto& index = value["$bytes"];
    // With two blobs attached, only 0 and 1 are valid. The block is returned as a copy, so a
    // second reference to the same index still works.
    if (!index.is_number_integer() || index.get<std::int64_t>() < 0 ||
        index.get<std::size_t>() >= blobs.size()) {
      throw CommandError(command + ": byte argument refers to no attached data");
    }
    return blobs[index.get<std::size_t>()];
  }
  if (value.is_array()) {
    Bytes out;
    out.reserve(value.size());
    for (const auto& item : value) {
      // 255 passes; 256, -1 and a fraction such as 1.5 are refused, so the cast below loses
      // nothing.
      if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
          item.get<std::int64_t>() > 255) {
        throw CommandError(command + ": byte list holds a value outside 0..255");
      }
      out.push_back(static_cast<std::uint8_t>(item.get<int>()));
    }
    return out;
  }
  throw CommandError(command + ": expected bytes");
}

}  // namespace corvane::bridge
