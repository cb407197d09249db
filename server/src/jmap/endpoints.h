#pragma once

// The HTTP endpoints of JMAP, one file each; jmap/routes.cpp installs them.

#include <string>

#include "app/app.h"
#include "app/router.h"

namespace workspace::jmap {

void install_session(Router& router, App& app);       // GET /.well-known/jmap (session.cpp)
void install_api(Router& router, App& app);           // POST /jmap/api (api.cpp)
void install_upload(Router& router, App& app);        // POST /jmap/upload/... (upload.cpp)
void install_download(Router& router, App& app);      // GET /jmap/download/... (download.cpp)
void install_event_source(Router& router, App& app);  // GET /jmap/eventsource (event_source.cpp)

// The "state" of the caller's session resource, kept per user and base URL.
std::string session_state(App& app, const User& user, const std::string& base);

}  // namespace workspace::jmap
