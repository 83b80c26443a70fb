#pragma once
// Random host object graphs for fuzz targets, built from the input's bytes: null, NSNull, numbers
// of every scalar type code, strings (meaningful and arbitrary, valid UTF-8 or not), byte data,
// typed lists, arrays, dictionaries and host models, nested, shared and in cycles. A model is an
// instance of one of a fixed pool of classes, named like the host's model classes or like classes
// that must not be read, whose allow-listed getters (kModelGetterNames) are declared with any
// return type encoding (objects, every scalar, C strings, structures, unions, malformed ones,
// getters that take an argument) and, when called, return a value from the input or raise the
// runtime's exception or another C++ exception (HostFailure).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "platform/runtime/object.h"

namespace orn::fuzz {

// The input's bytes, taken from the front; zeros once they run out, so that every input builds.
class InputBytes {
 public:
  explicit InputBytes(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  bool exhausted() const noexcept { return bytes_.empty(); }
  std::uint8_t byte() noexcept;
  // Up to `count` bytes (fewer when the input ends).
  std::span<const std::uint8_t> take(std::size_t count) noexcept;
  // A length byte (at most `longest`), then that many bytes as text, as they are.
  std::string_view text(std::size_t longest) noexcept;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The exception, other than the runtime's, that a hostile host getter raises.
class HostFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a model's getter is declared.
struct GetterShape {
  std::string_view types;  // the method's full type encoding
  // The return type as a reader reports it (no qualifiers, no offset); empty for a malformed one.
  std::string_view returnType;
  // Callable as a parameterless getter returning an object or a scalar of at most 8 bytes.
  bool readable;
};

enum class GetterOutcome { Returns, RaisesRuntimeException, RaisesHostFailure };

// What a model's getter does when called.
struct GetterReply {
  GetterOutcome outcome = GetterOutcome::Returns;
  runtime::Id object;                 // for object getters (may be null)
  std::array<std::uint8_t, 16> bits{};  // for scalar and structure getters
  std::string text;                   // for the C-string getter
};

// An instance of a pool class: its getters answer with its replies.
class RandomModel final : public runtime::Object {
 public:
  RandomModel(runtime::Class* cls, std::vector<const GetterShape*> shapes) : Object(cls), shapes_(std::move(shapes)) {}

  // The shape of getter `index` (of kModelGetterNames), or null when the class lacks it.
  const GetterShape* shape(std::size_t index) const noexcept { return shapes_[index]; }
  const GetterReply& reply(std::size_t index) const noexcept { return replies_[index]; }
  GetterReply& reply(std::size_t index) noexcept { return replies_[index]; }

 private:
  const std::vector<const GetterShape*> shapes_;
  std::array<GetterReply, kModelGetterNames.size()> replies_{};
};

// Nesting and size bounds of a built graph.
inline constexpr std::size_t kDeepestGraph = 12;
inline constexpr std::size_t kMostNodes = 256;
inline constexpr std::size_t kMostElements = 8;

// Builds one graph; keeps every node alive until it is destroyed, and then breaks the cycles it
// made (through dictionaries and models) so that everything is freed.
class ObjectGraph {
 public:
  explicit ObjectGraph(InputBytes& input) noexcept : input_(input) {}
  ~ObjectGraph();
  ObjectGraph(const ObjectGraph&) = delete;
  ObjectGraph& operator=(const ObjectGraph&) = delete;

  // Any value, null included.
  runtime::Id value() { return valueAt(0); }
  // A model of a pool class (a readable model or not, by its name), with its replies filled in.
  runtime::Id model() { return modelAt(0); }

 private:
  runtime::Id valueAt(std::size_t depth);
  runtime::Id leaf();
  runtime::Id number();
  runtime::Id array(std::size_t depth);
  runtime::Id dictionary(std::size_t depth);
  runtime::Id modelAt(std::size_t depth);
  runtime::Id dictionaryKey();
  // An earlier node, or nothing when no node may be referred to.
  runtime::Id earlierNode();
  runtime::Id kept(runtime::Id node, bool mayCloseCycle);

  InputBytes& input_;
  std::vector<runtime::Id> nodes_;
  std::vector<bool> referable_;  // per node: a back reference to it may close a cycle we can break
};

}  // namespace orn::fuzz
