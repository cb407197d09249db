#pragma once

#include <optional>
#include <string>
#include <vector>

namespace workspace {

// Command-line settings of the server.
struct ServerOptions {
  std::string http_listen = "127.0.0.1:8480";  // plain HTTP, for a browser on localhost
  std::string data_dir = ".data";
  std::string dist_dir;  // built interface to serve; empty serves none
};

// Parses argv; returns an error text on bad input.
std::optional<std::string> parse_options(const std::vector<std::string>& args, ServerOptions& out);

}  // namespace workspace
