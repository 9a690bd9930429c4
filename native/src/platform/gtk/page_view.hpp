#pragma once
// The web view that shows the pad's page, and the page's channels to the core: the script
// messages "zest" (commands) and "zestHost" (window operations), events back to the page, the
// key each load of the page is handed (bridge/bridge_access.hpp), the settling of its saves,
// and its recovery when its web process dies. The zest:// scheme it loads from is app_scheme's.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "bridge/bridge_access.hpp"
#include "bridge/frame_intake.hpp"
#include "platform/gtk/gtk_host.hpp"
#include "platform/host.hpp"

namespace zest::platform::gtk {

class PageView final : public PageChannel {
 public:
  // handlers and opener must outlive the view.
  PageView(const GtkHostOptions& options, const HostHandlers& handlers, UrlOpener& opener);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // The widget to put in the window, which owns it from then on.
  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  void load();
  void settle(std::chrono::milliseconds limit, std::function<void()> done);
  void make_background_transparent();
  void deliver(std::string_view event, const std::optional<Json>& payload) override;

  // What the scheme's command frame URL needs to know of the page.
  bool shows_our_page() const;
  const bridge::PageKeys& page_keys() const { return page_keys_; }
  bridge::FrameIntake& frame_intake() { return frame_intake_; }
  const HostHandlers& handlers() const { return handlers_; }

 private:
  void apply_settings();
  void connect_signals();
  std::optional<std::string> page_message(JSCValue* value) const;
  void hand_out_page_key();

  static gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_host_operation(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  const HostHandlers& handlers_;
  UrlOpener& opener_;
  bridge::PageKeys page_keys_;
  bridge::FrameIntake frame_intake_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace zest::platform::gtk
