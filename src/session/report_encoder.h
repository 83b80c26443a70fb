#pragma once
// Encoding of the report document under its size limit. When the compact encoding is too large,
// view snapshots are dropped oldest first, then candidate classes from the end, and the document
// says "exportTruncated": true. The sizes of the dropped entries are subtracted instead of
// re-encoding the whole document after each removal; the bytes are those a re-encoding would give.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace orn::session {

struct EncodedReport {
  bool success = false;  // the bytes fit within the limit
  std::string bytes;
};

EncodedReport encodeReport(const nlohmann::ordered_json& document, std::size_t limit);

}  // namespace orn::session
