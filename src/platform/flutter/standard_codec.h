#pragma once
// The Flutter standard message codec: the published binary format in which Flutter's channels
// carry values between the native side and Dart.
//
// A value is a type byte and its payload: null 0, true 1, false 2, int32 3, int64 4, a large
// integer carried as text 5 (read only), float64 6, UTF-8 string 7, Uint8List 8, Int32List 9,
// Int64List 10, Float64List 11, list 12, map 13, Float32List 14; type bytes from 128 up belong to
// custom types that a reader/writer adds (standard_reader_writer.h). Sizes take one byte below 254,
// else 254 and a uint16, or 255 and a uint32; multi-byte numbers are little-endian; float64 and
// the typed lists are padded to their element's alignment, counted from the first byte of the
// message.
//
// Values are runtime objects: NSNull (or null) for null, NSNumber, NSString, NSData (written as a
// Uint8List), FlutterStandardTypedData, NSArray and NSDictionary, and whatever the reader/writer's
// custom types are. Decoding gives NSNumber booleans, 'i' and 'q' integers and 'd' doubles,
// NSString, FlutterStandardTypedData for every typed list, NSArray and NSDictionary, with NSNull
// for null inside collections and null for a null value itself.
//
// Every value is written and read through the reader/writer's writer and reader (writeValue:,
// readValue and readValueOfType: sends), so a subclass's custom types are met at any depth.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/runtime/object.h"

namespace orn::flutter {

using Bytes = std::vector<std::byte>;

// Values nest at most this deep (a value inside a list, map or custom value is one level deeper),
// in both directions, so that neither a hostile message nor a collection that contains itself can
// exhaust the stack.
inline constexpr std::size_t kMaxNestingDepth = 64;

// The encoding of one value, written by the writer of `readerWriter` (null: the standard
// reader/writer). Raises the runtime's invalid-argument exception for a value the writer has no
// type for, an unsigned integer above the int64 range, or nesting beyond kMaxNestingDepth.
Bytes encodeStandardMessage(runtime::Object* value, runtime::Object* readerWriter = nullptr);

// The one value that the bytes hold, exactly filling them (null for a null value), read by the
// reader of `readerWriter` (null: the standard reader/writer). Never reads past the bytes and never
// allocates more than they can describe; malformed input (a type the reader does not know, a size
// or payload beyond the end, nesting beyond kMaxNestingDepth, bytes left over, no bytes at all)
// raises the runtime's invalid-argument exception.
runtime::Id decodeStandardMessage(std::span<const std::byte> bytes, runtime::Object* readerWriter = nullptr);

}  // namespace orn::flutter
