#pragma once

// The outbox folder: how mail leaves for recipients outside this server
// today. One private .eml file per message, the envelope as X-Envelope-From
// and X-Envelope-To lines before the message; names sort in the order the
// files were written.

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"

namespace workspace::delivery {

std::filesystem::path write_outbox(App& app, const std::string& mail_from,
                                   const std::vector<std::string>& rcpt_to, const std::string& raw);

}  // namespace workspace::delivery
