#pragma once

#include <string>

namespace corvane::app {

// The page's end of the bridge, injected into the app's top frame before any
// of its scripts run: defines window.__CORVANE_HOST__ {serverBaseUrl, invoke,
// registerCallback, unregisterCallback}. Calls travel as POSTs to the
// reserved invoke path carrying `token`; bytes travel raw, never as JSON.
std::string page_bridge_script(const std::string& server_url, const std::string& token);

// The script that hands a channel payload to the page.
std::string channel_delivery_script(unsigned channel_id, const std::string& payload_json);

}  // namespace corvane::app
