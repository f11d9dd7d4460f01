// The one check applied before anything is handed to the desktop's URL opener.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// Exact, case-sensitive prefix test on the bytes as received: "https://" or "http://", and no
// NUL anywhere.
bool is_http_url(std::string_view url);
// "refusing to open non-http URL \"...\"".
std::string refusing_url_text(std::string_view url);

}  // namespace kova
