// A walk as the details of a "pigeon-wire-shape" evidence event: the shape only, never a value.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "evidence/wire_shape.h"

namespace orn::evidence {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kWireBasis =
    "standard-codec candidate on known Pigeon channel; no custom codec interpretation";

Json nodeObject(const WireNode& node) {
  // Each inner pair begins with a string, which is what makes the JSON library build an object
  // from the braces and not an array of arrays.
  return Json{
      {"offset", node.offset},
      {"tag", node.tag},
      {"prefixBytesConsumed", node.prefixBytesConsumed},
      {"countOrLength", node.countOrLength},
      {"depth", node.depth},
      {"nodeComplete", node.complete},
  };
}

}  // namespace

Json wireEventDetails(std::string_view channel, std::string_view direction, const WireWalk& walk) {
  // Starting from an explicit array makes a walk without nodes report [] and not null. A message
  // of 70000 bytes, for instance, gives "bytes" 70000, "status" "size-limit", "nodes" [] and
  // "consumedBytes" 0.
  Json nodes = Json::array();
  for (const WireNode& node : walk.nodes) nodes.push_back(nodeObject(node));
  return Json{
      {"channel", channel},
      {"direction", direction},
      {"bytes", std::uint64_t{walk.length}},
      {"status", wireStatusText(walk.status)},
      {"nodes", std::move(nodes)},
      {"consumedBytes", std::uint64_t{walk.consumed}},
      {"opaqueTailBytes", std::uint64_t{walk.opaqueTail}},
      {"valuesRecorded", false},
      {"basis", kWireBasis},
  };
}

}  // namespace orn::evidence
