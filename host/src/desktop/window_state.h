#pragma once

#include <filesystem>
#include <optional>

#include "platform/shell.h"

namespace corvane::desktop {

// The main window's remembered geometry, a small JSON file in the user's
// settings folder. Reading never fails: a missing or damaged file gives
// nullopt and the window opens at its default place.
std::optional<platform::WindowGeometry> read_window_state(const std::filesystem::path& file);

// Writes through a temporary file renamed over the old one; false when the
// folder cannot be made or written.
bool write_window_state(const std::filesystem::path& file, const platform::WindowGeometry& state);

}  // namespace corvane::desktop
