// The benchmarks' yardstick: the bare minimum a GTK 3 + WebKitGTK 4.1 program needs to show Norvel's
// windows. It opens the main window (1180 x 760, frameless, the program's background colour) on a
// blank page and, with --status, the 380 x 520 status window beside it, both views sharing one web
// context as the program's do. The page gets the same bridge object as Norvel's pages, but its
// message handler only echoes: every request comes straight back through window.__NORVEL__.reply
// with the request's own id and arguments. With --automation the main view is the one a WebDriver
// session drives, exactly as the program hands out its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kBridge =
    "window.__NORVEL__ = { post(text) { window.webkit.messageHandlers.norvel.postMessage(text); } };";
// A blank page that still paints something (a first contentful paint to time against).
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Norvel</title>"
    "<style>html,body{margin:0;height:100%;background:#070b1e;color:#070b1e}</style></head>"
    "<body>.</body></html>";

WebKitWebView* g_main_view = nullptr;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // The request is JSON, so it is also a JavaScript expression: hand it back as it came.
  std::string expression = "(r => window.__NORVEL__.reply(r.id, true, r.args))(";
  expression += text ? text : "null";
  expression += ")";
  g_free(text);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), expression.data(), static_cast<gssize>(expression.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

WebKitWebView* open_window(WebKitWebContext* context, int width, int height, bool automated, bool main_window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, "norvel");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automated, nullptr));
  g_signal_connect(content, "script-message-received::norvel", G_CALLBACK(on_message), view);
  g_object_unref(content);  // the view keeps it
  GdkRGBA background{7 / 255.0, 11 / 255.0, 30 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), main_window ? "Norvel blank" : "Norvel blank status");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  if (main_window) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  } else {
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, width, height);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return view;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return g_main_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Norvel blank");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false, status = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    else if (std::strcmp(argv[i], "--status") == 0) status = true;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  g_main_view = open_window(context, 1180, 760, automation, true);
  if (status) open_window(context, 380, 520, false, false);
  gtk_main();
  return 0;
}
