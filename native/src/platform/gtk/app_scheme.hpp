#pragma once
// The zest:// scheme: the page's files from memory, and the command frame URL, where a POST
// from the page carries a command (or one part of a long one) to the core. What each request
// gets is decided in app_scheme_routes and bridge/frame_intake; this is the WebKit side.
#include <webkit2/webkit2.h>

namespace zest::platform::gtk {

class PageView;

// Serves the scheme for every view of context; view must outlive the context.
void register_app_scheme(WebKitWebContext* context, PageView& view);

}  // namespace zest::platform::gtk
