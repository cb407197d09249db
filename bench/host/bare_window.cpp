// The baseline of the start-up and memory benchmark: a bare WebKitGTK window of the same size
// as the host's, nothing else, showing the same built interface read from its folder through a
// custom scheme, as plainly as WebKitGTK allows. Prints "painted <CLOCK_REALTIME ns>" once the
// sign-in form is painted and closes its window when standard input ends.
// Usage: corvane-bare-window DIST_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Set once in main before the page loads, then read by on_scheme. The request path is appended as
// it stands and starts with a slash, so "/srv/dist" and "/a.js" give "/srv/dist/a.js".
std::string dist_dir;
WebKitWebView* view = nullptr;

// Looks again after 5 ms until the password field exists. The first animation callback runs before
// the frame with the field is drawn, so the second, one frame later, marks it as painted. The
// handler name must match the one registered in main.
const char* const kPaintedScript = R"JS((() => {
  const look = () => {
    if (document.querySelector('input[type="password"]')) {
      requestAnimationFrame(() => requestAnimationFrame(() =>
        window.webkit.messageHandlers.painted.postMessage("")));
      return;
    }
    setTimeout(look, 5);
  };
  look();
})();)JS";

// Goes by the ending of the path, case-sensitively. on_scheme resets the path when it falls back
// to the page, so "/login" is answered as text/html.
const char* content_type(const std::string& path) {
  auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

// Files of the folder by path; any other path is the page (the interface routes itself).
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Two dots anywhere lead to the page, even within a file name such as "/a..b.js".
  if (path.find("..") != std::string::npos) path = "/index.html";
  std::string file = dist_dir + path;
  if (path == "/" || !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
    path = "/index.html";
    file = dist_dir + path;
  }
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* failure = nullptr;
  // On failure no bytes were allocated, so the error is all there is to free.
  if (!g_file_get_contents(file.c_str(), &bytes, &size, &failure)) {
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
    return;
  }
  // The stream takes over the bytes and releases them with g_free.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
  g_object_unref(stream);
}

// Bytes that arrive are dropped, and TRUE keeps the watch. End of input or an error ends the GTK
// loop, and FALSE removes the watch.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar buffer[64];
  gsize got = 0;
  if (g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, nullptr) ==
          G_IO_STATUS_NORMAL &&
      got > 0)
    return TRUE;
  gtk_main_quit();
  return FALSE;
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // Standard output to a pipe is fully buffered, so without the flush the reader would not see the
  // line while this process waits.
  std::fflush(stdout);
  // Standard input is watched from here on, so closing it before the form is painted does not end
  // the run early.
  GIOChannel* in = g_io_channel_unix_new(0);
  // A null encoding passes raw bytes; the default would check them as UTF-8.
  g_io_channel_set_encoding(in, nullptr, nullptr);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-bare-window DIST_DIR\n");
    return 2;
  }
  dist_dir = argv[1];
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", on_scheme, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message arrives unheard.
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "app://localhost/login");
  gtk_widget_show_all(window);
  gtk_main();
  webkit_web_view_terminate_web_process(view);
  return 0;
}
