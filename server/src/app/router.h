#pragma once

// Records endpoint handlers once and applies them to every listener (plain
// HTTP for browsers, HTTPS for the desktop host). Method names and handler
// types are those of httplib::Server.

#include <httplib.h>

#include <string>
#include <variant>
#include <vector>

namespace workspace {

class Router {
 public:
  using Handler = httplib::Server::Handler;
  using HandlerWithContentReader = httplib::Server::HandlerWithContentReader;

  Router& Get(const std::string& pattern, Handler handler);
  Router& Post(const std::string& pattern, Handler handler);
  // Streams the request body (large uploads) instead of buffering it.
  Router& Post(const std::string& pattern, HandlerWithContentReader handler);
  Router& Put(const std::string& pattern, Handler handler);
  Router& Put(const std::string& pattern, HandlerWithContentReader handler);
  Router& Patch(const std::string& pattern, Handler handler);
  Router& Delete(const std::string& pattern, Handler handler);
  Router& Options(const std::string& pattern, Handler handler);

  void apply(httplib::Server& server) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::variant<Handler, HandlerWithContentReader> handler;
  };
  std::vector<Route> routes_;
};

}  // namespace workspace
