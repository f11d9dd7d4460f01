// Appending forms of the address and key printers, for the JSON writer: they write straight
// into the output instead of building a string per value. The output is plain ASCII.
#pragma once

#include <string>

#include "local/records.hpp"

namespace kova::text {

void append(std::string& out, const Ipv4Addr& addr);
void append(std::string& out, const SocketAddr& addr);
void append(std::string& out, const NodeKey& key);

}  // namespace kova::text
