/*
 * Builds runtime objects from a drive's JSON by recursion: payloadObject settles raw messages and
 * null at the top, and object sorts each value below by its shape. Models call back into object
 * for their fields, so these may hold lists, dictionaries or further models. The reads rely on a
 * payload that has been checked already.
 */
#include "app/payload_objects.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/host_models.h"
#include "drive/channel_payload.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/foundation.h"
#include "platform/foundation/json_conversion.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// Packs the numbers back to back in the machine's own byte order: [1, 2] as 32-bit integers takes
// 8 bytes, the second number at offset 4. The conversion has no range check, so each value must
// already fit Element.
template <class Element>
std::vector<std::byte> elementBytes(const ordered_json& elements) {
  std::vector<std::byte> bytes(elements.size() * sizeof(Element));
  for (std::size_t index = 0; index < elements.size(); ++index) {
    const Element element = elements[index].get<Element>();
    std::memcpy(bytes.data() + index * sizeof(Element), &element, sizeof(Element));
  }
  return bytes;
}

runtime::Id typedList(payload::TypedList list, const ordered_json& elements) {
  using flutter::TypedDataType;
  std::vector<std::byte> bytes;
  TypedDataType type = TypedDataType::UInt8;
  switch (list) {
    case payload::TypedList::UInt8: bytes = elementBytes<std::uint8_t>(elements); type = TypedDataType::UInt8; break;
    case payload::TypedList::Int32: bytes = elementBytes<std::int32_t>(elements); type = TypedDataType::Int32; break;
    case payload::TypedList::Int64: bytes = elementBytes<std::int64_t>(elements); type = TypedDataType::Int64; break;
    case payload::TypedList::Float32: bytes = elementBytes<float>(elements); type = TypedDataType::Float32; break;
    case payload::TypedList::Float64: bytes = elementBytes<double>(elements); type = TypedDataType::Float64; break;
  }
  return flutter::TypedData::create(type, runtime::make<foundation::Data>(std::move(bytes)));
}

runtime::Id object(const ordered_json& value);

runtime::Id model(const ordered_json& value) {
  const std::string& className = value.at(payload::kModel).get_ref<const std::string&>();
  HostModel::Fields fields;
  // A model without a fields entry is made with an empty set of fields.
  if (const auto found = value.find(payload::kModelFields); found != value.end()) {
    for (const auto& [name, field] : found->items()) fields.emplace(name, object(field));
  }
  runtime::Id made = makeHostModel(className, std::move(fields));
  if (made == nullptr) throw UnknownModelClass("the host has no model class \"" + className + "\"");
  return made;
}

runtime::Id object(const ordered_json& value) {
  if (value.is_array()) {
    std::vector<runtime::Id> elements;
    for (const ordered_json& element : value) elements.push_back(object(element));
    return runtime::make<foundation::Array>(std::move(elements));
  }
  if (!value.is_object()) return foundation::fromJson(value);
  // Tested before the single-key forms, since a model may carry its fields as a second key.
  if (value.contains(payload::kModel)) return model(value);
  // These marks count only as an object's sole key: {"$bytes": "AQI="} becomes two bytes of data,
  // while the same key beside another stays a plain dictionary entry.
  if (value.size() == 1) {
    const std::string& key = value.begin().key();
    if (key == payload::kBytes) {
      return runtime::make<foundation::Data>(*payload::decodeBase64(value.begin().value().get_ref<const std::string&>()));
    }
    if (const auto list = payload::typedListNamed(key)) return typedList(*list, value.begin().value());
  }
  std::vector<foundation::Dictionary::Entry> entries;
  for (const auto& [key, element] : value.items()) entries.emplace_back(runtime::make<foundation::String>(key), object(element));
  return runtime::make<foundation::Dictionary>(std::move(entries));
}

}  // namespace

runtime::Id payloadObject(const ordered_json& payload) {
  if (payload::isRaw(payload)) return runtime::make<foundation::Data>(payload::rawBytes(payload));
  // Only a null at the top becomes a null pointer. One inside a list or dictionary goes through
  // object and becomes an object of its own, so it keeps its place there.
  return payload.is_null() ? nullptr : object(payload);
}

}  // namespace orn::host
