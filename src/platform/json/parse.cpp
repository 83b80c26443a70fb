#include "platform/json/parse.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace orn::json {
namespace {

using Json = nlohmann::ordered_json;

// Watches the parser's events for what the grammar itself allows but a strict reader must not:
// repeated keys and excessive nesting.
class StrictnessGuard {
 public:
  bool onEvent(int depth, Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        noteContainer(depth);
        openObjects_.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        noteContainer(depth);
        break;
      case Json::parse_event_t::object_end:
        if (!openObjects_.empty()) {
          openObjects_.pop_back();
        }
        break;
      case Json::parse_event_t::key:
        if (!openObjects_.empty() && !openObjects_.back().insert(parsed.get_ref<const std::string&>()).second) {
          violated_ = true;
        }
        break;
      case Json::parse_event_t::array_end:
      case Json::parse_event_t::value:
        break;
    }
    // Once the text is refused, keep the parser from building anything further.
    return !violated_;
  }

  bool violated() const { return violated_; }

 private:
  // `depth` counts the containers enclosing the one that starts.
  void noteContainer(int depth) {
    if (static_cast<std::size_t>(depth) >= kMaxNestingDepth) {
      violated_ = true;
    }
  }

  std::vector<std::set<std::string>> openObjects_;
  bool violated_ = false;
};

// The JSON library's message without the tag it starts with ("[json.exception.parse_error.101] ").
std::string_view withoutExceptionTag(std::string_view message) {
  constexpr std::string_view kTagStart = "[json.exception.";
  const std::size_t tagEnd = message.find("] ");
  if (!message.starts_with(kTagStart) || tagEnd == std::string_view::npos) return message;
  return message.substr(tagEnd + 2);
}

}  // namespace

std::string whyNotStrictJson(std::string_view text) {
  try {
    [[maybe_unused]] const Json parsed = Json::parse(text);
  } catch (const Json::exception& error) {
    return "not JSON: " + std::string(withoutExceptionTag(error.what()));
  }
  return "not a JSON object without repeated keys, nested at most " + std::to_string(kMaxNestingDepth) + " deep";
}

std::optional<nlohmann::ordered_json> parseStrict(std::string_view text) {
  // A raw NUL byte is never valid JSON, but the library's reader takes it as the end of the
  // input, which would let "{}\0garbage" through.
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  try {
    StrictnessGuard guard;
    Json::parser_callback_t watch = [&guard](int depth, Json::parse_event_t event, Json& parsed) {
      return guard.onEvent(depth, event, parsed);
    };
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false,
                             /*ignore_comments=*/false);
    if (value.is_discarded() || guard.violated() || !(value.is_object() || value.is_array())) {
      return std::nullopt;
    }
    return value;
  } catch (const std::exception&) {
    // Only allocation failure can get here; the contract is "no value", never an exception.
    return std::nullopt;
  }
}

}  // namespace orn::json
