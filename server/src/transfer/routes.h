#pragma once

#include <httplib.h>

#include <string>

#include "app/app.h"
#include "transfer/transfer_store.h"

namespace workspace::transfer {

// The public address of a link below the server's base URL.
std::string download_path(const TransferLink& link);

void upload(App& app, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader);
void download(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace workspace::transfer
