#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

namespace orn::json {

// An empty JSON object with room for `members` members. An ordered object keeps its members in a
// vector of (const key, value) pairs, and since a const key cannot be moved, growing that vector
// copies every value already in it, however large; objects that take large values are made with
// room for all their members first.
inline nlohmann::ordered_json objectWithRoom(std::size_t members) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
  return object;
}

}  // namespace orn::json
