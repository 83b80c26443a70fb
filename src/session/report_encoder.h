#pragma once
// Encoding of the report document under its size limit. When the compact encoding is too large,
// view snapshots are dropped oldest first, then candidate classes from the end, and the document
// says "exportTruncated": true. The document is encoded once, in pieces whose places in the text
// are kept, and a shortened report is spliced from that text; the bytes are exactly those a
// re-encoding of the shortened document would give.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace orn::session {

struct EncodedReport {
  bool success = false;  // the bytes fit within the limit
  std::string bytes;
};

// `document` is the report object. Without success, `bytes` is the shortest encoding the rule
// reached (every removable entry gone).
EncodedReport encodeReport(const nlohmann::ordered_json& document, std::size_t limit);

}  // namespace orn::session
