// The status record's decoder on an object of a document already being read, for a reader that
// keeps its parser from one status reply to the next (the agent link's status decoder).
#pragma once

#include <cstddef>

#include "records/json_reader.hpp"
#include "records/records.hpp"

namespace kova::json {

// `expected_peers`: room made for the peers before they are read, so that a large network's list
// is not grown (and moved) a dozen times on every refresh.
Decoded<LocalStatus> decode_status(sj::object& object, std::size_t expected_peers = 0);

}  // namespace kova::json
