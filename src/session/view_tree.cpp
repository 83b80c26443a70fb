#include "session/view_tree.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "session/session_internal.h"

using nlohmann::ordered_json;

namespace orn::session {

namespace {

constexpr int kMaximumLabelAncestors = 8;

struct Rect {
  double x, y, width, height;
};

bool isKind(const runtime::Object* object, std::string_view className) {
  return runtime::isKindOfClass(object, runtime::lookUpClass(className));
}

// The phone's rectangle text, {{x, y}, {width, height}}.
std::string rectangleText(const Rect& rect) {
  char text[160];
  std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", rect.x, rect.y, rect.width, rect.height);
  return text;
}

bool isWarningLabel(runtime::Object* label) {
  runtime::Object* ancestor = runtime::send<runtime::Object*()>(label, runtime::sel("superview"));
  for (int walked = 0; ancestor != nullptr && walked < kMaximumLabelAncestors; ++walked) {
    const std::string_view name = runtime::className(ancestor);
    if ((name.starts_with("Runner.") || name.starts_with("halvora_")) && passesKeywordTest(name)) return true;
    ancestor = runtime::send<runtime::Object*()>(ancestor, runtime::sel("superview"));
  }
  return false;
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
    const Rect frame = runtime::send<Rect()>(view, runtime::sel("frame"));
    ordered_json node = {{"class", std::string(runtime::className(view))},
                         {"frame", rectangleText(frame)},
                         {"hidden", runtime::send<bool()>(view, runtime::sel("isHidden"))}};
    if (isKind(view, "UILabel") && isWarningLabel(view)) {
      const auto* text = foundation::valueAs<foundation::String>(runtime::send<runtime::Object*()>(view, runtime::sel("text")));
      node["warningTextLength"] = static_cast<std::uint64_t>(text ? text->length() : 0);
    }
    nodes.push_back(std::move(node));
    runtime::Object* subviews = runtime::send<runtime::Object*()>(view, runtime::sel("subviews"));
    const auto count = runtime::send<unsigned long long()>(subviews, runtime::sel("count"));
    for (unsigned long long child = 0; child < count && queue.size() < kMaximumTreeNodes; ++child) {
      queue.push_back(runtime::retain(runtime::send<runtime::Object*(unsigned long long)>(subviews, runtime::sel("objectAtIndex:"), child)));
    }
  }
  return nodes;
}

}  // namespace orn::session
