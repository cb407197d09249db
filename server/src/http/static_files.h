#pragma once

// Serves the built interface to browsers: files from --dist with proper types
// and caching, and index.html for every page navigation.

#include <httplib.h>

#include "app/app.h"

namespace workspace {

// Answers navigations to the interface's own routes before API handlers see
// them (paths like "/admin/users" are both a page and an API endpoint: a
// navigation asks for text/html and carries no bearer token). Returns true
// when it answered.
bool serve_navigation(const httplib::Request& req, httplib::Response& res, App& app);

// Last-resort GET handler: a file of the built interface, index.html for any
// other navigation, else a JSON 404.
void serve_static_or_404(const httplib::Request& req, httplib::Response& res, App& app);

}  // namespace workspace
