// Mail import from another IMAP account.
//
//   POST /import/imap         {host, port, username, password} -> {imported, skipped}
//                             when the import has ended (it runs on its own thread)
//   GET  /import/imap/status  the running or last import: {state, done, total, ...}
//   POST /import/imap/cancel  stops the running import -> {cancelled}

#include <cmath>

#include "app/app.h"
#include "app/router.h"
#include "http/endpoint.h"
#include "imports/jobs.h"
#include "imports/target.h"

namespace workspace::imports {

namespace {

// The switch has no default, so a compiler can warn when a new state lacks a name; the last return
// covers values outside the enum.
const char* state_name(JobState s) {
  switch (s) {
    case JobState::running:
      return "running";
    case JobState::done:
      return "done";
    case JobState::failed:
      return "failed";
    case JobState::cancelled:
      return "cancelled";
  }
  return "failed";
}

Json status_json(const JobStatus& s) {
  Json out{{"state", state_name(s.state)}, {"done", s.counts.done},
           {"total", s.counts.total},      {"imported", s.counts.imported},
           {"skipped", s.counts.skipped},  {"tooLarge", s.counts.too_large}};
  // Empty texts are left out: the folder shows only while one is being copied, the detail only
  // when a job has one to give.
  if (!s.counts.folder.empty()) out["folder"] = s.counts.folder;
  if (!s.detail.empty()) out["detail"] = s.detail;
  return out;
}

// A missing port, null and 0 all mean 993.
int port_of(const Json& body) {
  auto it = body.find("port");
  if (it == body.end() || it->is_null()) return 993;
  if (!it->is_number()) throw http::HttpError(400, "The port must be a number.");
  // Read as a double so that 143.5 is refused rather than cut to 143. The negated range test also
  // turns away NaN, for which every comparison is false.
  double p = it->get<double>();
  if (p == 0) return 993;
  if (!(p >= 1 && p <= 65535) || std::floor(p) != p)
    throw http::HttpError(400, "The port must be between 1 and 65535.");
  return static_cast<int>(p);
}

Json start_import(http::JsonCall& call) {
  std::string host = http::required_text(call.body, "host");
  int port = port_of(call.body);
  std::string username = http::required_text(call.body, "username");
  std::string password = http::required_text(call.body, "password");
  const auto& options = call.app.options();
  // The address found by this check goes into the target, so the client connects to what was
  // checked here instead of resolving the name again.
  auto checked = check_target(host, options.allow_private_imports);
  if (!checked.detail.empty()) throw http::HttpError(checked.status, checked.detail);
  ImapTarget target{
      host, port, checked.address, username, std::move(password), options.import_ca_file};
  // An IPv6 literal loses its brackets only after the check, which sees the host as typed. A host
  // of 5 characters keeps the 3 from index 1.
  if (target.host.size() >= 2 && target.host.front() == '[')
    target.host = target.host.substr(1, target.host.size() - 2);
  auto& all = jobs(call.app);
  if (!all.start(call.user().id, std::move(target)))
    throw http::HttpError(409, "An import is already running for your account.");
  // Holds this request until the import ends; meanwhile the status and cancel routes reach the
  // same job through the user's id.
  JobStatus end = all.wait(call.user().id);
  // A cancelled import answers 409 with the count in its detail. Other failures answer 502, as the
  // remote server is upstream of this one.
  if (end.state == JobState::cancelled) throw http::HttpError(409, end.detail);
  if (end.state != JobState::done) throw http::HttpError(502, end.detail);
  return Json{{"imported", end.counts.imported},
              {"skipped", end.counts.skipped},
              {"tooLarge", end.counts.too_large}};
}

void install(Router& router, App& app) {
  // A user being deleted stops their import; the import checks that before
  // it files each message (imap_import.cpp).
  app.hooks().user_deleting.push_back([](App& a, const User& user) { jobs(a).cancel(user.id); });
  router.Post("/import/imap", http::json_endpoint(app, http::Caller::signed_in, start_import));
  router.Get("/import/imap/status",
             http::json_endpoint(app, http::Caller::signed_in, [](http::JsonCall& call) {
               // Looks up the caller's own id, so users see only their own import; "none" means no
               // job is held for them.
               auto s = jobs(call.app).status(call.user().id);
               return s ? status_json(*s) : Json{{"state", "none"}};
             }));
  router.Post("/import/imap/cancel",
              http::json_endpoint(app, http::Caller::signed_in, [](http::JsonCall& call) {
                return Json{{"cancelled", jobs(call.app).cancel(call.user().id)}};
              }));
}

RouteRegistrar routes({
    .name = "imports",
    .install = install,
    .start = {},
    .stop = [](App& app) { app.drop_service<ImportJobs>(); },
    .order = 60,
});

}  // namespace

}  // namespace workspace::imports
