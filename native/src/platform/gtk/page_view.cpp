#include "platform/gtk/page_view.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/app_scheme.hpp"
#include "platform/gtk/app_scheme_routes.hpp"
#include "platform/gtk/link_policy.hpp"
#include "platform/gtk/main_loop.hpp"

namespace zest::platform::gtk {

namespace {

std::string to_std(char* owned) {
  std::string s = owned ? owned : "";
  g_free(owned);
  return s;
}

std::string message_text(JSCValue* value) {
  return jsc_value_is_string(value) ? to_std(jsc_value_to_string(value)) : std::string{};
}

// A reply to one page message. WebKit lets us answer later from the main loop; the JS context
// is kept alive with it so the answer can be built after the page has moved on.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

}  // namespace

PageView::PageView(const GtkHostOptions& options, const HostHandlers& handlers, UrlOpener& opener)
    : handlers_(handlers), opener_(opener) {
  const auto data = (options.webview_folder / "data").string();
  const auto cache = (options.webview_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  register_app_scheme(context_, *this);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&PageView::on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zest", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zestHost", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::zest", G_CALLBACK(&PageView::on_command), this);
  g_signal_connect(content, "script-message-with-reply-received::zestHost", G_CALLBACK(&PageView::on_host_operation),
                   this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  apply_settings();
  connect_signals();
}

void PageView::apply_settings() {
  // The browser-shortcut guard: the page gets its keys, the web view adds none of its own.
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_caret_browsing(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

void PageView::connect_signals() {
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageView::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&PageView::on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     // WebDriver ends its session by closing the view: end the process with it.
                     const auto& handlers = static_cast<PageView*>(self)->handlers_;
                     if (handlers.quit_requested) handlers.quit_requested();
                   }),
                   this);
}

void PageView::load() {
  webkit_web_view_load_uri(view_, std::string(kPageUrl).c_str());
}

void PageView::make_background_transparent() {
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

// The page offers window.__zestFlush (a promise of its pending saves landing); a page that
// has not loaded it, or has died, answers at once with an error, which settles as well.
void PageView::settle(std::chrono::milliseconds limit, std::function<void()> done) {
  struct Settle {
    std::function<void()> done;
    guint timer = 0;
    void finish() {
      if (!done) return;
      if (timer != 0) g_source_remove(std::exchange(timer, 0));
      std::exchange(done, {})();
    }
  };
  // Owned by both the script call and the timer: whichever comes first finishes it.
  auto* settle = new std::shared_ptr<Settle>(std::make_shared<Settle>(Settle{std::move(done)}));
  auto* for_timer = new std::shared_ptr<Settle>(*settle);
  (*settle)->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
      +[](gpointer data) -> gboolean {
        auto& state = **static_cast<std::shared_ptr<Settle>*>(data);
        state.timer = 0;
        state.finish();
        return G_SOURCE_REMOVE;
      },
      for_timer, +[](gpointer data) { delete static_cast<std::shared_ptr<Settle>*>(data); });
  static constexpr std::string_view kFlush = "if (window.__zestFlush) await window.__zestFlush(); return null;";
  webkit_web_view_call_async_javascript_function(
      view_, kFlush.data(), static_cast<gssize>(kFlush.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Settle>> state(static_cast<std::shared_ptr<Settle>*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        (*state)->finish();
      },
      settle);
}

void PageView::deliver(std::string_view event, const std::optional<Json>& payload) {
  expect_main_thread("PageChannel::deliver");
  std::string script = "window.__zest && window.__zest.emit(";
  script += Json(event).dump();
  if (payload) script += "," + payload->dump(-1, ' ', true, Json::error_handler_t::replace);
  script += ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The view shows our own page: never a foreign one (see on_decide_policy), but checked anyway.
bool PageView::shows_our_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(kAppUrlPrefix);
}

// The text of a script message from the top document of our page, or nothing for any other
// caller. WebKit does not say which frame sent a message, and the handlers are visible in
// every frame, the script sandbox's included; so the message must carry the key that this
// load of the top document was handed (see hand_out_page_key): {key, body}.
std::optional<std::string> PageView::page_message(JSCValue* value) const {
  if (!shows_our_page() || !jsc_value_is_object(value)) return std::nullopt;
  JSCValue* key = jsc_value_object_get_property(value, "key");
  const bool ours = jsc_value_is_string(key) && page_keys_.accepts(to_std(jsc_value_to_string(key)));
  g_object_unref(key);
  if (!ours) return std::nullopt;
  JSCValue* body = jsc_value_object_get_property(value, "body");
  std::string text = message_text(body);
  g_object_unref(body);
  return text;
}

// A fresh key for each load of the top document, handed to it alone: a user script injected
// into the top frame only, at document start, before any of the page's scripts. The sandbox
// frame gets no user script and cannot read the top window's globals (another origin), so it
// can never learn the key. Called when the load starts, before WebKit asks us for the page,
// so the script is in place when the document is made.
void PageView::hand_out_page_key() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  const std::string source = bridge::page_key_script(page_keys_.load_started());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_remove_all_scripts(content);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

gboolean PageView::on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
  auto* page = static_cast<PageView*>(self);
  auto message = page->page_message(value);
  if (!message || !page->handlers_.command) {
    webkit_script_message_reply_return_error_message(reply, "The command bridge is not available to this page");
    return TRUE;
  }
  auto* pending =
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  page->handlers_.command(std::move(*message), MessageForm::text, [pending](const std::string& envelope) {
    JSCValue* answer = jsc_value_new_string(pending->context, envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
  });
  return TRUE;
}

gboolean PageView::on_host_operation(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  auto* page = static_cast<PageView*>(self);
  const auto message = page->page_message(value);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "Window operations are not available to this page");
    return TRUE;
  }
  const Json operation = Json::parse(*message, nullptr, false);
  if (!operation.is_object()) {
    webkit_script_message_reply_return_error_message(reply, "malformed window operation");
    return TRUE;
  }
  if (page->handlers_.host_operation) {
    if (auto done = page->handlers_.host_operation(operation); !done) {
      webkit_script_message_reply_return_error_message(reply, done.error().c_str());
      return TRUE;
    }
  }
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const Navigation navigation{
      .url = uri,
      .new_window_request = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .control_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0,
      .meta_alt_or_super = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0,
  };
  switch (decide_navigation(navigation)) {
    case LinkDecision::stay: return FALSE;
    case LinkDecision::open_outside: {
      // A link no handler takes is not opened; there is no one to tell but the user, who sees
      // that nothing opened.
      [[maybe_unused]] const auto opened = static_cast<PageView*>(self)->opener_.open(uri);
      break;
    }
    case LinkDecision::refuse: break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    page->frame_intake_.page_gone();
    page->hand_out_page_key();
  }
  if (event == WEBKIT_LOAD_COMMITTED) page->page_keys_.load_committed();
  if (event == WEBKIT_LOAD_STARTED && page->handlers_.page_load_started) page->handlers_.page_load_started();
  if (event == WEBKIT_LOAD_FINISHED && page->handlers_.page_load_finished) page->handlers_.page_load_finished();
}

// The web process died (a renderer crash, or a script that exhausted its memory). The core and
// its store are intact, so a new load brings the page back as it was last saved; events wait
// for it as they do at start-up. Whether the page comes back is the core's decision: it counts
// the crashes.
void PageView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Only an explicit call of ours ends the process this way, and we make none.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  page->page_keys_.revoke();
  page->frame_intake_.page_gone();
  if (page->handlers_.page_load_started) page->handlers_.page_load_started();
  if (page->handlers_.page_crashed && page->handlers_.page_crashed())
    webkit_web_view_load_uri(page->view_, std::string(kRecoveredPageUrl).c_str());
}

void PageView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zest");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(
      session, "create-web-view",
      G_CALLBACK(+[](WebKitAutomationSession*, gpointer page) { return static_cast<PageView*>(page)->view_; }), self);
}

}  // namespace zest::platform::gtk
