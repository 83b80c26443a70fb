#pragma once
// Breadth-first summaries of view trees: class, frame and hidden flag of up to 64 views, and the
// text length (never the text) of labels inside warning views.

#include <nlohmann/json_fwd.hpp>

#include "platform/runtime/object.h"

namespace orn::session {

inline constexpr std::size_t kMaximumTreeNodes = 64;

nlohmann::ordered_json summarizeViewTree(runtime::Object* root);

bool isView(const runtime::Object* object);
bool isViewController(const runtime::Object* object);

}  // namespace orn::session
