/*
 * Walks the argument list once, each recognised flag overwriting its field in the caller's struct,
 * so a repeated flag keeps its last value and earlier fields stay set when a later flag fails.
 */
#include "http/options.h"

namespace workspace {

std::optional<std::string> parse_options(const std::vector<std::string>& args, ServerOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Moves i onto the value it takes, so {"--data", "x"} is used up in one round.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    if (flag == "--http-listen" && (v = value())) {
      out.http_listen = *v;
    } else if (flag == "--data" && (v = value())) {
      out.data_dir = *v;
    } else if (flag == "--dist" && (v = value())) {
      out.dist_dir = *v;
    } else {
      return "unknown or incomplete option: " + flag;
    }
  }
  return std::nullopt;
}

}  // namespace workspace
