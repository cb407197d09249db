#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.h"

// The seam between the host and the platform's window and web view. Exactly
// one implementation is compiled in (platform/gtk on Linux); nothing outside
// platform/ names a platform type.
namespace corvane::platform {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A request the web view made to the app's own scheme.
struct SchemeRequest {
  std::string method;
  std::string path;  // e.g. "/index.html", without query
  HeaderPairs headers;
  std::vector<std::uint8_t> body;
  // True when the request comes from the main window's web view while its
  // top page shows the app's own origin.
  bool from_app_page = false;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  HeaderPairs headers;
  std::vector<std::uint8_t> body;
  // A large body that may reach the app page as a buffer handed to its
  // page script (see `kPageBytesContentType`) instead of as the answer's
  // bytes, which a web view may copy in small pieces.
  bool page_bytes = false;
};

// The content type of an answer whose bytes were handed to the page
// beforehand; its body is the decimal id they were handed over with.
inline constexpr const char* kPageBytesContentType = "application/x-corvane-page-bytes";
// The function the app page's script defines on its window to take handed
// bytes: (id, ArrayBuffer).
inline constexpr const char* kPageBytesReceiver = "__CORVANE_HOST_BYTES__";

// Answers one scheme request, once, on the main thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

struct PageScript {
  std::string source;
  bool at_document_start = true;  // else at document end; top frame only either way
};

// Where and how large the main window was, in screen pixels.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximised = false;
};

struct ShellOptions {
  config::WindowConfig window;
  std::string scheme;     // "app"
  std::string start_url;  // "app://localhost/index.html"
  std::vector<PageScript> scripts;
  // True for addresses of the app's own origin (navigation stays there).
  std::function<bool(const std::string& url)> is_app_url;
  // The start of every address on the app's origin ("app://localhost/"):
  // only such a top page receives byte answers as buffers.
  std::string app_url_prefix;
  // Where the platform's web-process module lives; empty for none (large
  // answers then travel as answer bytes).
  std::string web_extensions_dir;
  // For tests: told of each byte answer handed to the page that way.
  std::function<void(std::size_t bytes)> on_page_bytes;
  // For tests: replaces the print dialog a page or one of its frames asks for.
  std::function<void()> on_print;
  std::function<void(SchemeRequest, SchemeResponder)> on_scheme_request;
  // The opener seam: an http, https or mailto address the user asked for
  // (a link followed, a window opened) that may not load in the window.
  // Main thread.
  std::function<void(const std::string& url)> on_outside_address;
  // The window's last geometry, restored when it still fits a screen;
  // otherwise the window opens at its default size.
  std::optional<WindowGeometry> geometry;
  // Receives the window's geometry as it closes.
  std::function<void(const WindowGeometry&)> on_geometry;
};

// The one window and its web view.
class Shell {
 public:
  // Starts the toolkit; false with `error` set when it cannot (no display).
  static bool initialise(std::string& error);

  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Shows the window and runs the event loop until the window closes or
  // quit() is called; the web process is terminated before this returns.
  void run();
  void quit();
  // Main thread: runs `script` in the page, ignoring its result.
  void evaluate(const std::string& script);
  // Main thread: shows the window above the others and gives it the focus.
  void present();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs `task` on the main thread soon. Callable from any thread.
void post_to_main(std::function<void()> task);

// Opens an outside address (checked by the caller) in the user's default
// program for it; false with `error` set when none could be started.
bool launch_default_handler(const std::string& url, std::string& error);

}  // namespace corvane::platform
