#pragma once

#include <string>

namespace corvane {

// Opens the main window showing `html`; when `probe_script` is non-empty it is
// evaluated once the page has loaded and its string result is returned.
// Returns false with `error` set when no window can be created.
bool run_window(const std::string& html, const std::string& probe_script, std::string& result,
                std::string& error);

}  // namespace corvane
