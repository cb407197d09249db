/*
 * Keeps a list of method, pattern and handler, then replays it onto a server. Since apply() leaves
 * the list untouched, one Router can set up several listeners with the same endpoints. Routes are
 * replayed in the order they were added, which matters because httplib takes the first pattern
 * that matches.
 */
#include "app/router.h"

namespace workspace {

Router& Router::Get(const std::string& p, Handler h) {
  routes_.push_back({"GET", p, std::move(h)});
  return *this;
}
Router& Router::Post(const std::string& p, Handler h) {
  routes_.push_back({"POST", p, std::move(h)});
  return *this;
}
Router& Router::Post(const std::string& p, HandlerWithContentReader h) {
  routes_.push_back({"POST", p, std::move(h)});
  return *this;
}
Router& Router::Put(const std::string& p, Handler h) {
  routes_.push_back({"PUT", p, std::move(h)});
  return *this;
}
Router& Router::Put(const std::string& p, HandlerWithContentReader h) {
  routes_.push_back({"PUT", p, std::move(h)});
  return *this;
}
Router& Router::Patch(const std::string& p, Handler h) {
  routes_.push_back({"PATCH", p, std::move(h)});
  return *this;
}
Router& Router::Delete(const std::string& p, Handler h) {
  routes_.push_back({"DELETE", p, std::move(h)});
  return *this;
}
Router& Router::Options(const std::string& p, Handler h) {
  routes_.push_back({"OPTIONS", p, std::move(h)});
  return *this;
}

void Router::apply(httplib::Server& server) const {
  for (const Route& r : routes_) {
    // The variant tells which httplib overload to call: buffered handlers here, streaming ones in
    // the else branch.
    if (auto h = std::get_if<Handler>(&r.handler)) {
      if (r.method == "GET") server.Get(r.pattern, *h);
      if (r.method == "POST") server.Post(r.pattern, *h);
      if (r.method == "PUT") server.Put(r.pattern, *h);
      if (r.method == "PATCH") server.Patch(r.pattern, *h);
      if (r.method == "DELETE") server.Delete(r.pattern, *h);
      if (r.method == "OPTIONS") server.Options(r.pattern, *h);
    } else {
      // Only the streaming Post and Put overloads store this alternative, so these two methods
      // cover it.
      const auto& hr = std::get<HandlerWithContentReader>(r.handler);
      if (r.method == "POST") server.Post(r.pattern, hr);
      if (r.method == "PUT") server.Put(r.pattern, hr);
    }
  }
}

}  // namespace workspace
