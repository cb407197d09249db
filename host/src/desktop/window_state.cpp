/*
 * Loads and saves the window's geometry as one small JSON object. Reading accepts the file only
 * when all five fields have the right type and range, so a caller gets a complete state or none.
 * Writing replaces the old file in one rename.
 */
#include "desktop/window_state.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace corvane::desktop {

namespace {

// Anything larger than this is not a window of ours.
constexpr int kMaxCoordinate = 100000;
constexpr std::uintmax_t kMaxStateFile = 4096;

}  // namespace

std::optional<platform::WindowGeometry> read_window_state(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // Checked before reading, so a huge file is not loaded into memory.
  if (ec || size > kMaxStateFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With exceptions turned off, bad JSON gives a discarded value, which the is_object test then
  // refuses.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  platform::WindowGeometry state;
  const auto number = [&json](const char* key, int& out, int low) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return false;
    // Range-checked while still wide: 3000000000 is refused here instead of wrapping in an int.
    const auto value = it->get<long long>();
    if (value < low || value > kMaxCoordinate) return false;
    out = static_cast<int>(value);
    return true;
  };
  const auto maximised = json.find("maximised");
  // Positions may be negative, as on a screen left of the main one, but a size must be at least 1.
  if (!number("x", state.x, -kMaxCoordinate) || !number("y", state.y, -kMaxCoordinate) ||
      !number("width", state.width, 1) || !number("height", state.height, 1) ||
      maximised == json.end() || !maximised->is_boolean()) {
    return std::nullopt;
  }
  state.maximised = maximised->get<bool>();
  return state;
}

bool write_window_state(const std::filesystem::path& file, const platform::WindowGeometry& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  const nlohmann::json json = {{"x", state.x},
                               {"y", state.y},
                               {"width", state.width},
                               {"height", state.height},
                               {"maximised", state.maximised}};
  auto temporary = file;
  temporary += ".tmp";
  {
    // The inner block closes the stream before the rename. A failed write or flush returns early
    // and leaves the old file as it was.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json.dump() << "\n";
    if (!out.flush()) return false;
  }
  std::filesystem::rename(temporary, file, ec);
  return !ec;
}

}  // namespace corvane::desktop
