/*
 * Shows the given HTML in one GTK window and blocks in the main loop until that loop is quit. With
 * a probe script, the finished load starts the script, and its completion callback stores the
 * result and quits the loop. Without one, the loop runs until the window is destroyed. The
 * callbacks reach the script and the caller's result string through one state object on the
 * blocked call's stack.
 */
#include "platform/gtk/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace corvane {
namespace {
struct ProbeState {
  std::string script;
  std::string* result;
  WebKitWebView* view;
};

void on_eval(GObject* source, GAsyncResult* res, gpointer data) {
  auto* state = static_cast<ProbeState*>(data);
  GError* err = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
  // A script that throws yields no value: the result then reads "error: " plus the message, and
  // run_window still returns true.
  if (value) {
    gchar* text = jsc_value_to_string(value);
    *state->result = text;
    g_free(text);
    g_object_unref(value);
  } else {
    *state->result = std::string("error: ") + (err ? err->message : "unknown");
    if (err) g_error_free(err);
  }
  gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<ProbeState*>(data);
  if (event != WEBKIT_LOAD_FINISHED || state->script.empty()) return;
  webkit_web_view_evaluate_javascript(view, state->script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_eval, state);
}
}  // namespace

bool run_window(const std::string& html, const std::string& probe_script, std::string& result,
                std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open a display";
    return false;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "corvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  ProbeState state{probe_script, &result, view};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, html.c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  webkit_web_view_terminate_web_process(view);
  return true;
}

}  // namespace corvane
