#include "platform/gtk/app_scheme.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge/bridge_access.hpp"
#include "bridge/frame_intake.hpp"
#include "bridge/frame_parts.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/app_scheme_routes.hpp"
#include "platform/gtk/page_view.hpp"

namespace zest::platform::gtk {

namespace {

// 1 GiB (1 << 30 = 1073741824 bytes); a larger declared Content-Length is not reserved up front,
// but the body is still read whole.
constexpr goffset kMaxReservedFrame = goffset{1} << 30;

// Absent headers and methods reach the intake as nullopt, not as an empty view.
std::optional<std::string_view> maybe(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// Answers 200 with text as JSON. g_memdup2 copies the text and the stream frees the copy with
// g_free, so the std::string may go once this returns; both local references are dropped after the
// request is finished.
void finish_with_text(WebKitURISchemeRequest* request, std::string text) {
  const gsize size = text.size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(text.data(), size), static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Ends the request with a G_IO_ERROR permission-denied error that carries message.
void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's body, whole. Reserved up to a sane size only: the header is a hint, the stream
// is what counts.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // No body stream gives an empty body, not a failure.
  if (!stream) return body;
  const goffset declared = headers ? soup_message_headers_get_content_length(headers) : 0;
  // Only a positive declared size up to the limit is reserved; a zero, absent or huge one leaves
  // growth to append.
  if (declared > 0 && declared <= kMaxReservedFrame) body.reserve(static_cast<std::size_t>(declared));
  char buffer[1 << 16];
  gssize read = 0;
  // Reads 64 KiB chunks until 0 (end of stream) or a negative result (error).
  while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
    body.append(buffer, static_cast<std::size_t>(read));
  g_object_unref(stream);
  // On a read error the partial body is dropped and nullopt tells the intake the read failed.
  if (read < 0) return std::nullopt;
  return body;
}

// A command frame: the body of a POST from our page (see bridge::parse_frame), or one part of
// it. A WebKit string body reaches the core far faster than a script message of the same size.
void serve_frame(WebKitURISchemeRequest* request, PageView& view) {
  // headers may be null; the lambda and content_type below check it before each lookup.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const auto header = [headers](const char* name) {
    return maybe(headers ? soup_message_headers_get_one(headers, name) : nullptr);
  };
  // The first two fields describe the view's state, not the request: whether it shows our page and
  // whether a command handler is set.
  const bridge::FrameRequest frame{
      .view_shows_page = view.shows_our_page(),
      .core_listening = static_cast<bool>(view.handlers().command),
      .method = maybe(webkit_uri_scheme_request_get_http_method(request)),
      .content_type = maybe(headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr),
      .origin = header("Origin"),
      .key = header(bridge::kPageKeyHeader),
      .frame_part = header(bridge::kFramePartHeader),
  };
  // The reader is a callback, so the intake can refuse a frame before its body is read.
  auto outcome = view.frame_intake().take(frame, view.page_keys(), [&] { return read_body(request, headers); });
  if (auto* refused = std::get_if<bridge::FrameRefused>(&outcome)) {
    refuse(request, refused->message);
  } else if (std::holds_alternative<bridge::FramePartKept>(outcome)) {
    finish_with_text(request, "");
  } else {
    // The request must outlive this call, since the reply may come later; each call of the reply
    // lambda finishes it and drops one reference, pairing with this one.
    g_object_ref(request);
    view.handlers().command(std::move(std::get<bridge::FrameToRun>(outcome).frame), MessageForm::frame,
                            [request](std::string envelope) {
                              finish_with_text(request, std::move(envelope));
                              g_object_unref(request);
                            });
  }
}

// view is the PageView given to register_app_scheme.
void serve(WebKitURISchemeRequest* request, gpointer view) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (is_bridge_url(uri)) {
    serve_frame(request, *static_cast<PageView*>(view));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path becomes empty, which find_asset answers with index.html.
  const auto asset = find_asset(uri, path ? path : "", &assets::find);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  if (asset->open_to_other_origins) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Marked secure and CORS-enabled so the scheme's pages count as secure contexts and cross-origin
// loads from the sandbox's opaque origin can be answered.
void register_app_scheme(WebKitWebContext* context, PageView& view) {
  webkit_web_context_register_uri_scheme(context, "zest", &serve, &view, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zest");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zest");
}

}  // namespace zest::platform::gtk
