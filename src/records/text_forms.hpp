// Appending forms of the address and key printers: the text forms of the records are built by
// appending their parts to one string (an IPv4-mapped IPv6 address appends its IPv4 form). The
// output is plain ASCII.
#pragma once

#include <string>

#include "records/records.hpp"

namespace kova::text {

void append(std::string& out, const Ipv4Addr& addr);
void append(std::string& out, const SocketAddr& addr);
void append(std::string& out, const NodeKey& key);

}  // namespace kova::text
