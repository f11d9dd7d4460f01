/*
 * Answers the web engine's requests for the page's scheme out of a GResource bundle.
 * register_page_scheme() ties serve() to a web context; from then on each request has its origin
 * checked, its path mapped to a resource, and the bytes sent back with their headers. A path
 * without an asset gets /index.html, so an error goes out only for a foreign origin or when that
 * file is absent too.
 */
#include "window/page_server.hpp"

#include <libsoup/soup.h>

#include <string>

#include "log/log.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace kova::window {
namespace {

using gtk::content_type_for;
using gtk::is_page_uri;
using gtk::kContentSecurityPolicy;
using gtk::page_resource;

constexpr std::string_view kPagePrefix = "/io/kovalix/desktop/page";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Gives back a reference the caller must release, or null when the bundle has no such entry. The
// prefix ends without a slash, so `path` must start with one: "/index.html" is looked up as
// "/io/kovalix/desktop/page/index.html".
GBytes* lookup(std::string_view path) {
  const std::string resource_path = std::string(kPagePrefix) + std::string(path);
  return g_resource_lookup_data(page_resource(), resource_path.c_str(),
                                G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only kova://app/ is ours; any other host under the scheme does not exist.
  if (!is_page_uri(uri)) {
    finish_not_found(request, uri);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path != nullptr && *raw_path != '\0' ? raw_path : "/";
  if (path == "/") path = "/index.html";

  GBytes* bytes = lookup(path);
  if (bytes == nullptr) {
    app_log().info("page: no asset {}, serving /index.html", path);
    // Rewriting `path` itself matters: the content type and the ".html" test below then describe
    // the file that is sent, not the one asked for.
    path = "/index.html";
    bytes = lookup(path);
  }
  if (bytes == nullptr) {
    finish_not_found(request, uri);
    return;
  }

  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes, so ours can go before anything is read.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  const std::string type(content_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // The header set replaces the response's own headers, so it carries the content type too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Also true for the fallback, so an unknown path still gets its document with the policy.
  if (ends_with(path, ".html")) {
    const std::string policy(kContentSecurityPolicy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(gtk::kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kova::window
