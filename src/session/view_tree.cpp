#include "session/view_tree.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "model/guarded_getters.h"
#include "pipeline/pipeline.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "session/session_internal.h"

using nlohmann::ordered_json;

namespace orn::session {

namespace {

constexpr int kMaximumLabelAncestors = 8;

bool isKind(const runtime::Object* object, std::string_view className) {
  return runtime::isKindOfClass(object, runtime::lookUpClass(className));
}

// A label inside a warning view: one of its first 8 ancestors is a host class that passes the
// keyword test.
bool isWarningLabel(runtime::Object* label) {
  runtime::Object* ancestor = readGuardedObject(label, "superview");
  for (int walked = 0; ancestor != nullptr && walked < kMaximumLabelAncestors; ++walked) {
    const std::string_view name = runtime::className(ancestor);
    if ((name.starts_with("Runner.") || name.starts_with("halvora_")) && passesKeywordTest(name)) return true;
    ancestor = readGuardedObject(ancestor, "superview");
  }
  return false;
}

// Class, frame and hidden flag of a view, and the text length of a warning label; nothing when the
// view does not answer its frame or hidden flag.
std::optional<ordered_json> describeView(runtime::Object* view) {
  const auto frame = readGuardedRect(view, "frame");
  const auto hidden = readGuardedBool(view, "isHidden");
  if (!frame || !hidden) return std::nullopt;
  ordered_json node = {{"class", classNameOf(view)}, {"frame", ui::rectText(*frame)}, {"hidden", *hidden}};
  if (isKind(view, "UILabel") && isWarningLabel(view)) {
    // The text itself is never kept; a text that cannot be read leaves the length out.
    if (const auto text = readGuardedObjectResult(view, "text")) {
      const auto* string = foundation::valueAs<foundation::String>(*text);
      node["warningTextLength"] = static_cast<std::uint64_t>(string ? string->length() : 0);
    }
  }
  return node;
}

}  // namespace

bool isView(const runtime::Object* object) { return isKind(object, "UIView"); }
bool isViewController(const runtime::Object* object) { return isKind(object, "UIViewController"); }

ordered_json summarizeViewTree(runtime::Object* root) {
  ordered_json nodes = ordered_json::array();
  if (root == nullptr) return nodes;
  std::vector<runtime::Id> queue{runtime::retain(root)};
  for (std::size_t index = 0; index < kMaximumTreeNodes && index < queue.size(); ++index) {
    runtime::Object* view = queue[index].get();
    if (auto node = describeView(view)) nodes.push_back(std::move(*node));
    runtime::Object* subviews = readGuardedObject(view, "subviews");
    // The host's count is not trusted: elements that come back empty or raise would otherwise let
    // a huge count keep the walk on the main thread. No more elements are read than places are left.
    const std::uint64_t count = readGuardedUnsigned(subviews, "count").value_or(0);
    const std::uint64_t attempts = std::min<std::uint64_t>(count, kMaximumTreeNodes - queue.size());
    for (std::uint64_t child = 0; child < attempts; ++child) {
      if (runtime::Id subview = runtime::retain(readGuardedElement(subviews, child))) queue.push_back(std::move(subview));
    }
  }
  return nodes;
}

}  // namespace orn::session
