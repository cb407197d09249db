// The window and web view on Linux: GTK 3 and WebKitGTK (4.1 API).
#include "platform/shell.h"

#include "assets/window_icon.h"
#include "platform/gtk/memory_files.h"
#include "platform/gtk/web_process/page_bytes_protocol.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

namespace corvane::platform {

namespace {

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};

// Reads a request body straight into its final buffer in large reads, sized
// from the Content-Length when there is one.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request, std::size_t expected) {
  constexpr std::size_t kRead = 1 << 20;
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::unique_ptr<GInputStream, GObjectDeleter<GInputStream>> owned(stream);
  const auto read_into = [stream](std::uint8_t* to, std::size_t size) {
    const gssize n = g_input_stream_read(stream, to, size, nullptr, nullptr);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  body.resize(expected);
  std::size_t used = 0;
  while (used < body.size()) {
    const std::size_t n = read_into(body.data() + used, body.size() - used);
    if (n == 0) break;
    used += n;
  }
  if (used < body.size()) {
    body.resize(used);
    return body;
  }
  if (expected > 0) {
    // All that was announced arrived; a small read confirms the end
    // without growing the buffer.
    std::uint8_t probe[4096];
    const std::size_t n = read_into(probe, sizeof probe);
    if (n == 0) return body;
    body.insert(body.end(), probe, probe + n);
    used += n;
  }
  // No length, or more than it said: grow geometrically.
  while (true) {
    if (body.size() - used < kRead) body.resize(std::max(used + kRead, body.size() * 2));
    const std::size_t n = read_into(body.data() + used, kRead);
    if (n == 0) break;
    used += n;
  }
  body.resize(used);
  return body;
}

// The smallest byte answer handed to the page through our web-process
// module (web_process/page_bytes.cpp) rather than as answer bytes.
constexpr gsize kPageBytesAtLeast = 64 * 1024;

// Hands a buffer to GLib without copying it; GLib frees it when done.
GBytes* bytes_taking(std::vector<std::uint8_t>&& data) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
  const auto* start = owned->data();
  const auto size = owned->size();
  return g_bytes_new_with_free_func(
      start, size,
      [](gpointer p) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p));
      },
      owned.release());
}

// Decodes the compiled-in PNG; a window without an icon is no reason to fail.
void set_window_icon(GtkWindow* window) {
  const auto png = assets::window_icon_png();
  std::unique_ptr<GdkPixbufLoader, GObjectDeleter<GdkPixbufLoader>> loader(
      gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return;
  if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
    gtk_window_set_icon(window, icon);
  }
}

}  // namespace

struct Shell::Impl {
  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool running = false;
  bool terminating = false;
  WindowGeometry geometry;
  bool geometry_reported = false;
  guint32 last_page_bytes_id = 0;
  std::shared_ptr<MemoryFilePool> page_byte_files = std::make_shared<MemoryFilePool>();

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->handle_scheme(request);
  }

  void handle_scheme(WebKitURISchemeRequest* request) {
    SchemeRequest req;
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method != nullptr ? method : "GET";
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    req.path = path != nullptr ? path : "/";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value))
        req.headers.emplace_back(name, value);
    }
    if (req.method != "GET" && req.method != "HEAD") {
      std::size_t expected = 0;
      for (const auto& [name, value] : req.headers)
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
          expected = static_cast<std::size_t>(g_ascii_strtoull(value.c_str(), nullptr, 10));
      // A bad or huge length only changes the first allocation's size.
      req.body = read_body(request, std::min<std::size_t>(expected, std::size_t{1} << 30));
    }
    // Only the main view's top page, while it shows the app's own origin.
    const gchar* page = webkit_web_view_get_uri(view);
    req.from_app_page = webkit_uri_scheme_request_get_web_view(request) == view &&
                        page != nullptr && options.is_app_url(page);

    g_object_ref(request);
    const bool to_app_page = req.from_app_page && !options.web_extensions_dir.empty();
    auto finish = [this, request, to_app_page](SchemeResponse response) {
      GBytes* bytes = bytes_taking(std::move(response.body));
      if (to_app_page && response.page_bytes && g_bytes_get_size(bytes) >= kPageBytesAtLeast &&
          !terminating) {
        send_page_bytes(request, std::move(response), bytes);
      } else {
        finish_scheme(request, response, bytes);
      }
      g_bytes_unref(bytes);
      g_object_unref(request);
    };
    // The responder may be dropped unanswered only if the host is shutting
    // down; then the request is released with it.
    auto once = std::make_shared<bool>(false);
    options.on_scheme_request(std::move(req), [finish, once](SchemeResponse response) {
      if (*once) return;
      *once = true;
      finish(std::move(response));
    });
  }

  // Answers a scheme request with `bytes` as its body.
  static void finish_scheme(WebKitURISchemeRequest* request, const SchemeResponse& response,
                            GBytes* bytes) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
  }

  // A byte answer on its way to the page in a memory file, and what to
  // answer the request with once the page has it (or could not take it).
  struct PageBytes {
    PageBytes(WebKitURISchemeRequest* r, SchemeResponse answer, GBytes* b, guint32 n,
              std::function<void(std::size_t)> told, std::shared_ptr<MemoryFilePool> files)
        : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))),
          response(std::move(answer)),
          bytes(g_bytes_ref(b)),
          id(n),
          on_handed(std::move(told)),
          pool(std::move(files)),
          file(pool->take()) {}
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    ~PageBytes() {
      // The module has copied the bytes out (or given up) before replying.
      pool->give(std::move(file));
      g_bytes_unref(bytes);
      g_object_unref(request);
    }
    WebKitURISchemeRequest* request;
    SchemeResponse response;
    GBytes* bytes;
    guint32 id;
    std::function<void(std::size_t)> on_handed;
    std::shared_ptr<MemoryFilePool> pool;
    MemoryFile file;
  };

  // WebKit copies a scheme answer to the web process 8 KiB at a time, one
  // message each; our module there takes a whole answer in one message and
  // hands it to the page script as an ArrayBuffer. The bytes travel in a
  // memory file whose descriptor goes with the message, so WebKit's message
  // path never copies them. The request is answered after the module's
  // reply, so the page has the bytes when it reads the answer; without the
  // module (or off the app page) the reply is an error and the bytes go as
  // the answer's body.
  void send_page_bytes(WebKitURISchemeRequest* request, SchemeResponse response, GBytes* bytes) {
    auto pending =
        std::make_unique<PageBytes>(request, std::move(response), bytes, ++last_page_bytes_id,
                                    options.on_page_bytes, page_byte_files);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    GUnixFDList* files = g_unix_fd_list_new();
    if (!pending->file.write_whole(data, size) ||
        g_unix_fd_list_append(files, pending->file.fd(), nullptr) < 0) {
      g_object_unref(files);
      finish_scheme(pending->request, pending->response, pending->bytes);
      return;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        page_bytes::kMessage, g_variant_new("(ut)", pending->id, static_cast<guint64>(size)),
        files);
    g_object_unref(files);
    webkit_web_view_send_message_to_page(view, message, nullptr, &Impl::on_page_bytes_reply,
                                         pending.release());
  }

  static void on_page_bytes_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageBytes> pending(static_cast<PageBytes*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (reply == nullptr) {
      g_clear_error(&error);
      finish_scheme(pending->request, pending->response, pending->bytes);
      return;
    }
    g_object_unref(reply);
    if (pending->on_handed) pending->on_handed(g_bytes_get_size(pending->bytes));
    SchemeResponse handed = std::move(pending->response);
    handed.content_type = kPageBytesContentType;
    for (auto& [name, value] : handed.headers)
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) value = handed.content_type;
    const std::string id = std::to_string(pending->id);
    GBytes* body = g_bytes_new(id.data(), id.size());
    finish_scheme(pending->request, handed, body);
    g_bytes_unref(body);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return self->decide_response(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // The app's own pages; srcdoc and blank frames (they inherit the
      // page's origin and its content policy); blobs the page made (the
      // response decides whether one is shown in a frame or saved).
      if (self->options.is_app_url(url) || url == "about:blank" || url == "about:srcdoc" ||
          (url.starts_with("blob:") && self->options.is_app_url(url.substr(5)))) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    // Everything else stays out of the window, and no second view is ever
    // made (a new window would be a related view with the page as its
    // opener). An outside address the user asked for (a link followed, a
    // window opened) goes to the opener seam; one the page starts by itself
    // (a refresh in a message, say) is only cancelled.
    const bool asked =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    webkit_policy_decision_ignore(decision);
    if (asked && self->options.on_outside_address) self->options.on_outside_address(url);
    return TRUE;
  }

  // A window the page asks for (window.open) is never made: the page must
  // not get an opener relation with a second view. Its address is handled
  // like a followed link.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && self->options.on_outside_address) self->options.on_outside_address(uri);
    return nullptr;
  }

  // Files the page hands out (a link with a download attribute to a blob it
  // made) are saved when they would replace the page itself; frames show
  // what they load.
  gboolean decide_response(WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const gchar* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri != nullptr && options.is_app_url(uri)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
  }

  // Remembers the size and place of a window that is not maximised, and the
  // maximised state on its own.
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->geometry.maximised) {
      gtk_window_get_size(GTK_WINDOW(widget), &self->geometry.width, &self->geometry.height);
      gtk_window_get_position(GTK_WINDOW(widget), &self->geometry.x, &self->geometry.y);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->geometry.maximised =
        (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->report_geometry();
    return FALSE;
  }

  void report_geometry() {
    if (geometry_reported || !options.on_geometry || geometry.width <= 0) return;
    geometry_reported = true;
    options.on_geometry(geometry);
  }

  // Places the window as it was, when that still fits one of the screens.
  void restore_geometry(GtkWindow* target, const WindowGeometry& saved) {
    const auto& win = options.window;
    if (saved.width < win.min_width || saved.height < win.min_height) return;
    GdkDisplay* display = gdk_display_get_default();
    const int monitors = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
    bool fits = false;
    for (int i = 0; i < monitors && !fits; ++i) {
      GdkRectangle area;
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      // The title bar's corner on the screen, the window no larger than it.
      fits = saved.x >= area.x && saved.y >= area.y && saved.x < area.x + area.width - 40 &&
             saved.y < area.y + area.height - 40 && saved.width <= area.width &&
             saved.height <= area.height;
    }
    if (!fits) return;
    gtk_window_set_default_size(target, saved.width, saved.height);
    gtk_window_set_position(target, GTK_WIN_POS_NONE);
    gtk_window_move(target, saved.x, saved.y);
    geometry = saved;
    if (saved.maximised) gtk_window_maximize(target);
  }

  // The page or a frame of it called print(): the toolkit's print dialog for
  // that frame, unless a test replaces it.
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->options.on_print) return FALSE;
    self->options.on_print();
    return TRUE;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination),
                     data);
  }

  static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested,
                                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Save file", self->window != nullptr ? GTK_WINDOW(self->window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (suggested != nullptr)
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, uri);
      g_free(uri);
    } else {
      webkit_download_cancel(download);
    }
    gtk_widget_destroy(dialog);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->report_geometry();
    self->window = nullptr;
    if (self->running) gtk_main_quit();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Terminating it ourselves on the way out raises this too: ignore that.
    if (self->terminating) return;
    if (self->view != nullptr) webkit_web_view_reload(self->view);
  }
};

bool Shell::initialise(std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open a display";
    return false;
  }
  return true;
}

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  const auto& win = impl_->options.window;

  WebKitWebContext* context = webkit_web_context_get_default();
  if (!impl_->options.web_extensions_dir.empty()) {
    webkit_web_context_set_web_extensions_directory(context,
                                                    impl_->options.web_extensions_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(impl_->options.app_url_prefix.c_str()));
  }
  webkit_web_context_register_uri_scheme(context, impl_->options.scheme.c_str(), &Impl::on_scheme,
                                         impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, impl_->options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              impl_->options.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& script : impl_->options.scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        script.at_document_start ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                 : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl_->window = window;
  gtk_widget_set_name(window, win.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), win.title.c_str());
  set_window_icon(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), win.width, win.height);
  GdkGeometry hints{};
  hints.min_width = win.min_width;
  hints.min_height = win.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (win.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (impl_->options.geometry)
    impl_->restore_geometry(GTK_WINDOW(window), *impl_->options.geometry);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl_->view));

  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl_.get());
  g_signal_connect(impl_->view, "create", G_CALLBACK(&Impl::on_create), impl_.get());
  g_signal_connect(impl_->view, "print", G_CALLBACK(&Impl::on_print), impl_.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), impl_.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), impl_.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), impl_.get());
  g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started),
                   impl_.get());
  g_signal_connect(impl_->view, "web-process-terminated",
                   G_CALLBACK(&Impl::on_web_process_terminated), impl_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), impl_.get());
}

Shell::~Shell() {
  g_signal_handlers_disconnect_by_data(webkit_web_context_get_default(), impl_.get());
  if (impl_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
}

void Shell::run() {
  webkit_web_view_load_uri(impl_->view, impl_->options.start_url.c_str());
  gtk_widget_show_all(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  // Without this the web process lingers for seconds, holding our stdout.
  impl_->terminating = true;
  webkit_web_view_terminate_web_process(impl_->view);
}

void Shell::quit() {
  impl_->report_geometry();
  if (impl_->running) gtk_main_quit();
}

void Shell::present() {
  if (impl_->window == nullptr) return;
  gtk_window_present_with_time(GTK_WINDOW(impl_->window), GDK_CURRENT_TIME);
}

void Shell::evaluate(const std::string& script) {
  if (impl_->terminating) return;
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void post_to_main(std::function<void()> task) {
  // The idle source owns the task and frees it after running it once.
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      [](gpointer data) {
        std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
      });
}

bool launch_default_handler(const std::string& url, std::string& error) {
  GError* failure = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &failure)) return true;
  error = failure != nullptr ? failure->message : "no program is set up for this address";
  if (failure != nullptr) g_error_free(failure);
  return false;
}

}  // namespace corvane::platform
