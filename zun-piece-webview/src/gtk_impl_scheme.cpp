// The WebKitGTK host's glue to the resource scheme: a view's context registers the scheme,
// whose requests the resource pool serves and the main context finishes.

#include <optional>
#include <utility>

#include <zun/panic.hpp>
#include <zun_process/ffi_guard.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

// A request on its way back from the resource pool to the main context: the pool's answer, or
// none when its job went without one.
struct PendingResource {
  GRef<WebKitURISchemeRequest> request;
  std::optional<resources::ResourceResponse> response;
};

// Hands the pool's answer to WebKit; on the main thread. A request the pool did not answer
// fails, so that the load waiting for it ends.
void finish_resource_request(PendingResource& pending) {
  if (!pending.response) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the resource was not served");
    webkit_uri_scheme_request_finish_error(pending.request.get(), error);
    g_error_free(error);
    return;
  }
  resources::ResourceResponse& answer = *pending.response;
  // The response keeps the body alive until WebKit has read it: no copy.
  auto* body = new resources::Bytes(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*body)->data(), (*body)->size(),
      [](gpointer data) {
        zun_process::ffi_guard([&] { delete static_cast<resources::Bytes*>(data); });
      },
      body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_response_set_status(response, answer.status, "Resource");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pending.request.get(), response);
  g_object_unref(response);
}

// A scheme request while the resource pool has it. It is finished once, on the main context:
// with the pool's answer, or, when it goes unanswered (its job dropped unrun because the pool
// closed, or a failure outside the handler), with an error. Either way the last reference to the
// request is released on the main thread, never on a pool thread.
class HeldResourceRequest {
 public:
  explicit HeldResourceRequest(WebKitURISchemeRequest* request)
      : request_(GRef<WebKitURISchemeRequest>::retain(request)) {}
  HeldResourceRequest(HeldResourceRequest&&) noexcept = default;
  HeldResourceRequest& operator=(HeldResourceRequest&&) = delete;
  ~HeldResourceRequest() {
    if (request_) zun_process::ffi_guard([&] { finish_on_main_context(std::nullopt); });
  }

  void answer(resources::ResourceResponse response) { finish_on_main_context(std::move(response)); }

 private:
  void finish_on_main_context(std::optional<resources::ResourceResponse> response) {
    auto* pending = new PendingResource{std::move(request_), std::move(response)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          zun_process::ffi_guard(
              [&] { finish_resource_request(*static_cast<PendingResource*>(data)); });
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          zun_process::ffi_guard([&] { delete static_cast<PendingResource*>(data); });
        });
  }

  GRef<WebKitURISchemeRequest> request_;
};

// Answers one request of the resource scheme: the pool serves it for the view's own
// registration (never a number read from the URL), and the answer comes back to the main
// context, which finishes the request.
void serve_resource_request(WebKitURISchemeRequest* request, std::uint64_t registration) {
  if (!g_main_context_is_owner(g_main_context_default()))
    zun::panic("zun-piece-webview: a resource request outside the main context");
  resources::ResourceJob job;
  job.url = webkit_uri_scheme_request_get_uri(request);
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  job.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(headers, "Range")) job.range = range;
  job.registration = registration;
  job.deliver = [held =
                     HeldResourceRequest(request)](resources::ResourceResponse response) mutable {
    held.answer(std::move(response));
  };
  resources::resource_pool::submit(std::move(job));
}

}  // namespace

namespace detail {

// The context keeps the registration's number only: the element's document state owns the
// registration, and requests that come after it went are answered 410.
void register_resource_scheme(WebKitWebContext* context,
                              const resources::ResourceRegistration& registration) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, resources::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, resources::kScheme);
  // Local as well: a wrapped page loads its relative assets from its file: base.
  webkit_security_manager_register_uri_scheme_as_local(security, resources::kScheme);
  using Box = std::uint64_t;
  webkit_web_context_register_uri_scheme(
      context, resources::kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        zun_process::ffi_guard([&] { serve_resource_request(request, *static_cast<Box*>(data)); });
      },
      new Box(registration.number),
      [](gpointer data) { zun_process::ffi_guard([&] { delete static_cast<Box*>(data); }); });
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
