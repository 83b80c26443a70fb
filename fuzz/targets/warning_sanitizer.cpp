// The warning sanitizer over host object graphs built from the input (object_graph.h):
// dictionaries, arrays, strings, numbers, byte data, typed lists and models whose getters return
// anything or raise. Read on the main thread, as the probe reads payloads from the platform thread.
//
// Whatever the payload, the sanitized alerts keep every bound (shallow, no array longer than 24
// elements, no text longer than 128 characters, no key longer than 96 characters, no sensitive key,
// image data only as its length), serialise, and give
// the same kind name written directly as through the identity. A getter's C++ exception is the one
// thing that leaves the sanitizer: the trace turns it into its read-error event.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "object_graph.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/utf16.h"
#include "platform/json/serialize.h"
#include "platform/runtime/autorelease.h"
#include "warning/warning_trace_internal.h"

namespace {

using nlohmann::ordered_json;
using orn::fuzz::require;

constexpr std::size_t kDeepestOutput = 16;

void checkBounds(const ordered_json& value, std::size_t depth) {
  require(depth <= kDeepestOutput, "sanitized alerts stay shallow");
  if (value.is_array()) {
    require(value.size() <= 24, "at most 24 elements of an array are kept");
    for (const ordered_json& element : value) checkBounds(element, depth + 1);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      require(orn::foundation::utf16Length(key) <= 96, "no key longer than 96 characters is kept");
      require(!ORNWarningTraceSensitiveKey(key), "no sensitive key is kept");
      if (orn::warning::keyWordsOf(key).lowered == "imagebase64data") {
        require(!member.is_string(), "image data is never kept as text, only as its length");
      }
      checkBounds(member, depth + 1);
    }
  } else if (value.is_string()) {
    // Kept scalars, class names, summaries and encodings are all cut to 128 characters.
    require(orn::foundation::utf16Length(value.get_ref<const std::string&>()) <= 128, "no text longer than 128 is kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require(orn::dispatch::isMainThread(), "the fuzzer runs on the main thread");
  const orn::runtime::AutoreleaseScope scope;
  orn::fuzz::InputBytes input({data, size});
  const bool inAlert = (input.byte() & 1) != 0;
  orn::fuzz::ObjectGraph graph(input);
  const orn::runtime::Id payload = graph.value();

  ORNWarningTraceSanitizerState state;
  std::optional<ordered_json> alerts;
  try {
    alerts = ORNWarningTraceSanitize(payload.get(), "", inAlert, 0, state);
  } catch (const orn::fuzz::HostFailure&) {
    return 0;  // the trace's read-error path
  }
  if (!alerts) return 0;
  checkBounds(*alerts, 0);
  require(!orn::json::dumpCompact(*alerts).empty(), "sanitized alerts serialise");
  require(orn::warning::identityText(*alerts) == orn::json::dumpSorted(ORNWarningTraceIdentity(*alerts, 0)),
          "a kind's name written directly is the identity's sorted text");
  (void)ORNWarningTraceCompact(*alerts, 0);
  return 0;
}
