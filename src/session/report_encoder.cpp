#include "session/report_encoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json/serialize.h"

using nlohmann::ordered_json;

namespace orn::session {

namespace {

constexpr std::string_view kSnapshotsKey = "viewSnapshots";
constexpr std::string_view kClassesKey = "candidateClasses";
constexpr std::string_view kTruncatedKey = "exportTruncated";
constexpr std::string_view kTruncatedMember = R"(,"exportTruncated":true)";
constexpr std::string_view kTrue = "true";

// Where a piece lies in the encoded text: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Text that replaces a span of the encoded text (empty text removes it, an empty span inserts).
struct Splice {
  Span span;
  std::string_view replacement;
};

// The compact text of the whole document, with the place of every entry that may go and of the
// value an "exportTruncated" key already has. Each piece is encoded exactly as the serialiser
// encodes it inside the whole, and the joins are those of compact JSON.
struct EncodedPieces {
  std::string text;
  std::vector<Span> snapshots;
  std::vector<Span> classes;
  std::optional<Span> truncatedValue;
};

std::vector<Span> appendList(std::string& text, const ordered_json& list) {
  std::vector<Span> entries;
  entries.reserve(list.size());
  text += '[';
  for (const ordered_json& entry : list) {
    if (!entries.empty()) text += ',';
    const std::size_t begin = text.size();
    json::appendCompact(text, entry);
    entries.push_back(Span{begin, text.size()});
  }
  text += ']';
  return entries;
}

EncodedPieces encodeInPieces(const ordered_json& document) {
  EncodedPieces pieces;
  std::string& text = pieces.text;
  text += '{';
  for (auto member = document.begin(); member != document.end(); ++member) {
    if (member != document.begin()) text += ',';
    json::appendCompact(text, ordered_json(member.key()));  // escaped as the serialiser escapes keys
    text += ':';
    const ordered_json& value = member.value();
    if (value.is_array() && member.key() == kSnapshotsKey) {
      pieces.snapshots = appendList(text, value);
    } else if (value.is_array() && member.key() == kClassesKey) {
      pieces.classes = appendList(text, value);
    } else {
      const std::size_t begin = text.size();
      json::appendCompact(text, value);
      if (member.key() == kTruncatedKey) pieces.truncatedValue = Span{begin, text.size()};
    }
  }
  text += '}';
  return pieces;
}

// The first `count` entries of a list, each with the comma that follows it; all of them when
// `count` is the whole list (no comma is left behind).
Span leadingEntries(const std::vector<Span>& entries, std::size_t count) {
  if (count == 0) return {};
  return Span{entries.front().begin, count < entries.size() ? entries[count].begin : entries.back().end};
}

// The entries of a list after the first `kept`, each with the comma that precedes it.
Span trailingEntries(const std::vector<Span>& entries, std::size_t kept) {
  if (kept == entries.size()) return {};
  return Span{kept > 0 ? entries[kept - 1].end : entries.front().begin, entries.back().end};
}

std::size_t sizeOf(Span span) { return span.end - span.begin; }

// The text with the splices applied, sorted by where they begin, as a new text.
std::string spliced(const std::string& text, const std::vector<Splice>& splices) {
  std::size_t size = text.size();
  for (const Splice& splice : splices) size = size - sizeOf(splice.span) + splice.replacement.size();
  std::string result;
  result.reserve(size);
  std::size_t copied = 0;
  for (const Splice& splice : splices) {
    result.append(text, copied, splice.span.begin - copied);
    result += splice.replacement;
    copied = splice.span.end;
  }
  result.append(text, copied);
  return result;
}

// Applies the splices to the text, in place when none writes past what has been read (each splice
// with those before it removes at least as much as it adds, as removed entries and the flag do):
// a report of megabytes is then not copied whole.
void splice(std::string& text, std::vector<Splice> splices) {
  std::ranges::sort(splices, {}, [](const Splice& splice) { return splice.span.begin; });
  std::ptrdiff_t growth = 0;
  for (const Splice& splice : splices) {
    growth += static_cast<std::ptrdiff_t>(splice.replacement.size()) - static_cast<std::ptrdiff_t>(sizeOf(splice.span));
    if (growth > 0) {
      text = spliced(text, splices);
      return;
    }
  }
  char* const data = text.data();
  std::size_t written = 0;
  std::size_t read = 0;
  for (const Splice& splice : splices) {
    const std::size_t kept = splice.span.begin - read;
    std::memmove(data + written, data + read, kept);
    written += kept;
    // A removal has an empty replacement without data, which memcpy must not be given.
    std::ranges::copy(splice.replacement, data + written);
    written += splice.replacement.size();
    read = splice.span.end;
  }
  const std::size_t rest = text.size() - read;
  std::memmove(data + written, data + read, rest);
  text.resize(written + rest);
}

}  // namespace

EncodedReport encodeReport(const ordered_json& document, std::size_t limit) {
  if (!document.is_object()) {
    std::string bytes = json::dumpCompact(document);
    return {bytes.size() <= limit, std::move(bytes)};
  }
  EncodedPieces pieces = encodeInPieces(document);
  if (pieces.text.size() <= limit) return {true, std::move(pieces.text)};

  // The flag goes in place of the value the key has, or as a new last member.
  const std::size_t closingBrace = pieces.text.size() - 1;
  const Splice flag = pieces.truncatedValue ? Splice{*pieces.truncatedValue, kTrue}
                                            : Splice{Span{closingBrace, closingBrace}, kTruncatedMember};
  const std::vector<Span>& snapshots = pieces.snapshots;
  const std::vector<Span>& classes = pieces.classes;
  std::size_t snapshotsRemoved = 0;
  std::size_t classesKept = classes.size();
  bool truncated = false;
  const auto sizeNow = [&] {
    const std::size_t flagged =
        truncated ? pieces.text.size() + flag.replacement.size() - sizeOf(flag.span) : pieces.text.size();
    return flagged - sizeOf(leadingEntries(snapshots, snapshotsRemoved)) -
           sizeOf(trailingEntries(classes, classesKept));
  };
  while (sizeNow() > limit) {
    if (snapshotsRemoved == snapshots.size() && classesKept == 0) break;
    truncated = true;
    if (snapshotsRemoved < snapshots.size()) {
      ++snapshotsRemoved;
    } else {
      --classesKept;
    }
  }
  if (!truncated) return {false, std::move(pieces.text)};

  std::vector<Splice> splices{flag};
  if (snapshotsRemoved > 0) splices.push_back(Splice{leadingEntries(snapshots, snapshotsRemoved), {}});
  if (classesKept < classes.size()) splices.push_back(Splice{trailingEntries(classes, classesKept), {}});
  splice(pieces.text, std::move(splices));
  return {pieces.text.size() <= limit, std::move(pieces.text)};
}

}  // namespace orn::session
