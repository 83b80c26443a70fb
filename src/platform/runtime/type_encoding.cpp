/*
 * Turns type encodings into sizes, alignments and flattened scalar fields by recursive descent.
 * parseOne reads one type from the front of a view and shortens the view past it; it calls itself
 * for pointees and array elements, and parseAggregate for structures and unions, which calls
 * parseOne for each member. parseMethodSignature repeats this over a whole method encoding and
 * skips the stack offsets in between. Malformed text gives an empty optional or false, which the
 * callers pass up.
 */
#include "platform/runtime/type_encoding.h"

#include <algorithm>
#include <cctype>

namespace orn::runtime {

namespace {

constexpr std::string_view kQualifiers = "rnNoORV";
constexpr int kMaximumNesting = 64;  // encodings come from outside code: bound the recursion
// No value a method passes comes near this size; a larger type is malformed, and bounding every
// size keeps the sums and products of sizes from overflowing.
constexpr std::size_t kLargestTypeSize = std::size_t{1} << 32;
// Scalar leaves kept for one type; calling conventions look at the first 16 bytes only.
constexpr std::size_t kMostFields = 1024;

// One row of the scalar table; parseOne uses size as the alignment too.
struct Scalar {
  char code;
  TypeKind kind;
  std::size_t size;
  bool floatingPoint;
};

// Sizes as the phone's 64-bit (LP64) runtime gives them: 'l' and 'L' are 64-bit, like 'q' and 'Q'.
constexpr Scalar kScalars[] = {
    {'c', TypeKind::Char, 1, false},          {'i', TypeKind::Int, 4, false},
    {'s', TypeKind::Short, 2, false},         {'l', TypeKind::Long, 8, false},
    {'q', TypeKind::LongLong, 8, false},      {'C', TypeKind::UnsignedChar, 1, false},
    {'I', TypeKind::UnsignedInt, 4, false},   {'S', TypeKind::UnsignedShort, 2, false},
    {'L', TypeKind::UnsignedLong, 8, false},  {'Q', TypeKind::UnsignedLongLong, 8, false},
    {'f', TypeKind::Float, 4, true},          {'d', TypeKind::Double, 8, true},
    {'D', TypeKind::LongDouble, 16, true},    {'B', TypeKind::Bool, 1, false},
    {'*', TypeKind::CString, 8, false},       {'#', TypeKind::Class, 8, false},
    {':', TypeKind::Selector, 8, false},
};

// Rounds up to a multiple of alignment: 13 with alignment 8 gives 20 / 8 * 8 = 16. The early
// return also keeps an alignment of 0 from dividing.
std::size_t alignUp(std::size_t value, std::size_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// Leaves the text untouched when there is no digit, even after a sign. parseMethodSignature
// ignores the result, which makes stack offsets optional.
bool skipNumber(std::string_view& text) {
  std::size_t index = 0;
  if (index < text.size() && (text[index] == '-' || text[index] == '+')) ++index;
  std::size_t digits = index;
  while (index < text.size() && std::isdigit(static_cast<unsigned char>(text[index]))) ++index;
  if (index == digits) return false;
  text.remove_prefix(index);
  return true;
}

std::optional<std::size_t> readCount(std::string_view& text) {
  std::size_t value = 0;
  std::size_t index = 0;
  while (index < text.size() && std::isdigit(static_cast<unsigned char>(text[index]))) {
    value = value * 10 + static_cast<std::size_t>(text[index] - '0');
    // Checked after each digit, so value is at most 2^32 before the next multiplication by ten and
    // cannot overflow 64 bits.
    if (value > (std::size_t{1} << 32)) return std::nullopt;
    ++index;
  }
  if (index == 0) return std::nullopt;
  text.remove_prefix(index);
  return value;
}

// "name=" (or "?=") of a structure or union; an aggregate may also have no body at all.
void skipAggregateName(std::string_view& text, char close) {
  std::size_t equals = text.find('=');
  // An '=' after the first nested opening or the closing bracket belongs to another type. In
  // {{A=i}d} the text here starts with '{', so nothing is skipped and A's name is left for the
  // nested call.
  std::size_t end = text.find_first_of(std::string{close, '{', '(', '['});
  if (equals != std::string_view::npos && (end == std::string_view::npos || equals < end)) {
    text.remove_prefix(equals + 1);
  }
}

std::optional<TypeInfo> parseOne(std::string_view& text, int depth);

// Called with the opening bracket already consumed; consumes up to and including close. For a
// structure, offset is the end of the last ordinary member, while bitOffset counts the bits of a
// bit-field group that follows it. A union leaves both at 0 and just tracks its largest member.
bool parseAggregate(std::string_view& text, TypeInfo& info, char close, bool isUnion, int depth) {
  skipAggregateName(text, close);
  std::size_t offset = 0;
  std::size_t bitOffset = 0;  // bits used in the running bit-field group
  std::size_t size = 0;
  while (!text.empty() && text.front() != close) {
    if (text.front() == '"') {  // field name, as in {Point="x"d"y"d}
      std::size_t end = text.find('"', 1);
      if (end == std::string_view::npos) return false;
      text.remove_prefix(end + 1);
      continue;
    }
    auto member = parseOne(text, depth + 1);
    if (!member) return false;
    if (member->kind == TypeKind::BitField) {
      if (!isUnion) {
        std::size_t bits = member->size;  // bit width is kept in size for bit fields
        bitOffset += bits;
        size = std::max(size, offset + (bitOffset + 7) / 8);
      } else {
        size = std::max(size, (member->size + 7) / 8);
      }
      info.alignment = std::max<std::size_t>(info.alignment, 1);
      continue;
    }
    if (bitOffset > 0) {  // a bit-field group ends: continue after its whole storage units
      // For example, b3b5b9 uses 17 bits, so 3 bytes, and the next member starts looking for its
      // place 4 bytes further on.
      offset += alignUp((bitOffset + 7) / 8, 4);
      bitOffset = 0;
    }
    // In {A=cd} the char ends at 1 and the double moves up to 8, which makes the size 16.
    std::size_t memberOffset = isUnion ? 0 : alignUp(offset, member->alignment);
    for (const ScalarField& field : member->fields) {
      // Member fields are relative to the member and are shifted to the whole value, so
      // {CGRect={CGPoint=dd}{CGSize=dd}} ends up with doubles at 0, 8, 16 and 24.
      info.fields.push_back({memberOffset + field.offset, field.size, field.floatingPoint});
    }
    info.alignment = std::max(info.alignment, member->alignment);
    if (isUnion) {
      size = std::max(size, member->size);
    } else {
      offset = memberOffset + member->size;
      if (offset > kLargestTypeSize) return false;
      size = offset;
    }
  }
  // The text ran out before the closing bracket.
  if (text.empty()) return false;
  text.remove_prefix(1);
  if (bitOffset > 0) size = std::max(size, offset + alignUp((bitOffset + 7) / 8, 4));
  // Tail padding: {A=dc} ends at 9 and is rounded up to 16, so that array elements stay aligned.
  info.size = alignUp(size, info.alignment);
  info.kind = isUnion ? TypeKind::Union : TypeKind::Struct;
  return true;
}

std::optional<TypeInfo> parseOne(std::string_view& text, int depth) {
  if (depth > kMaximumNesting) return std::nullopt;
  TypeInfo info;
  while (!text.empty() && kQualifiers.find(text.front()) != std::string_view::npos) {
    info.qualifiers.push_back(text.front());
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Taken after the qualifiers, so that encoding leaves them out.
  const std::string_view start = text;
  const char code = text.front();
  text.remove_prefix(1);

  auto scalar = std::find_if(std::begin(kScalars), std::end(kScalars), [code](const Scalar& s) { return s.code == code; });
  if (scalar != std::end(kScalars)) {
    info.kind = scalar->kind;
    info.size = info.alignment = scalar->size;
    info.fields.push_back({0, scalar->size, scalar->floatingPoint});
  } else {
    switch (code) {
      case 'v':
        info.kind = TypeKind::Void;
        break;
      case '@':
        info.kind = TypeKind::Object;
        if (!text.empty() && text.front() == '?') {
          info.kind = TypeKind::Block;
          text.remove_prefix(1);
        } else if (!text.empty() && text.front() == '"') {  // @"ClassName"
          std::size_t end = text.find('"', 1);
          if (end == std::string_view::npos) return std::nullopt;
          text.remove_prefix(end + 1);
        }
        info.size = info.alignment = 8;
        info.fields.push_back({0, 8, false});
        break;
      case '?':  // unknown type, such as a function pointer's target
        info.kind = TypeKind::Unknown;
        info.size = info.alignment = 8;
        info.fields.push_back({0, 8, false});
        break;
      case '^': {
        // The pointee is parsed to move past its text and to reject a malformed one; its layout is
        // dropped, as a pointer is 8 bytes whatever it points to.
        auto pointee = parseOne(text, depth + 1);
        if (!pointee) return std::nullopt;
        info.kind = TypeKind::Pointer;
        info.size = info.alignment = 8;
        info.fields.push_back({0, 8, false});
        break;
      }
      case '[': {
        auto count = readCount(text);
        if (!count) return std::nullopt;
        auto element = parseOne(text, depth + 1);
        if (!element || text.empty() || text.front() != ']') return std::nullopt;
        text.remove_prefix(1);
        // Dividing the limit avoids overflow in the product, and the zero test avoids dividing by
        // zero. With 8-byte elements, counts above 536870912 are refused.
        if (element->size != 0 && *count > kLargestTypeSize / element->size) return std::nullopt;
        info.kind = TypeKind::Array;
        info.alignment = element->alignment;
        // [4i] gives 16 bytes, with fields at 0, 4, 8 and 12.
        info.size = element->size * *count;
        // An element without scalar leaves adds none, however many elements there are.
        for (std::size_t index = 0; index < *count && !element->fields.empty() && info.fields.size() < kMostFields;
             ++index) {
          for (const ScalarField& field : element->fields) {
            info.fields.push_back({index * element->size + field.offset, field.size, field.floatingPoint});
          }
        }
        break;
      }
      case '{':
        if (!parseAggregate(text, info, '}', false, depth)) return std::nullopt;
        break;
      case '(':
        if (!parseAggregate(text, info, ')', true, depth)) return std::nullopt;
        break;
      case 'b': {
        auto bits = readCount(text);
        if (!bits) return std::nullopt;
        info.kind = TypeKind::BitField;
        // This is a count of bits, not bytes, so code that uses size has to check for BitField
        // first.
        info.size = *bits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // What was consumed is the difference in length: for "r^i8", start is "^i8" and text is now "8",
  // which leaves "^i".
  info.encoding = std::string(start.substr(0, start.size() - text.size()));
  return info;
}

}  // namespace

std::optional<TypeInfo> parseType(std::string_view& text) { return parseOne(text, 0); }

// For "v24@0:8@16" the return type is v, then 24 is skipped, and '@', ':' and '@' become three
// arguments with their offsets dropped. The loop runs to the end of the text, so trailing
// characters that form no type make the whole signature fail.
std::optional<MethodSignature> parseMethodSignature(std::string_view types) {
  MethodSignature signature;
  auto returnType = parseOne(types, 0);
  if (!returnType || returnType->kind == TypeKind::BitField) return std::nullopt;
  signature.returnType = std::move(*returnType);
  skipNumber(types);
  while (!types.empty()) {
    auto argument = parseOne(types, 0);
    if (!argument || argument->kind == TypeKind::BitField || argument->kind == TypeKind::Void) return std::nullopt;
    signature.arguments.push_back(std::move(*argument));
    skipNumber(types);
  }
  // A method has at least its receiver and selector.
  if (signature.arguments.size() < 2) return std::nullopt;
  return signature;
}

}  // namespace orn::runtime
