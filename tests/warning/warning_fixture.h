#pragma once
// The warning trace's tests: a fresh virtual device with the trace's scope open for a measurement
// of its own, and small builders for the payloads the host sends (dictionaries, arrays, texts,
// numbers and host models whose getters return what a test gives them).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"

namespace orn::warning::testing {

using nlohmann::ordered_json;
using runtime::Id;

inline Id text(std::string_view value) { return runtime::make<foundation::String>(value); }
inline Id number(double value) { return foundation::Number::of(value); }
inline Id integer(long long value) { return foundation::Number::of(value); }
inline Id boolean(bool value) { return foundation::Number::boolean(value); }
inline Id null() { return foundation::Null::shared(); }
inline Id array(std::vector<Id> elements) { return runtime::make<foundation::Array>(std::move(elements)); }
inline Id dictionary(std::initializer_list<std::pair<std::string_view, Id>> entries) {
  std::vector<foundation::Dictionary::Entry> made;
  for (const auto& [key, value] : entries) made.emplace_back(text(key), value);
  return runtime::make<foundation::Dictionary>(std::move(made));
}

// Ordinary text of `length` characters in words of `letter`: not a run that could be image data.
inline std::string plainText(std::size_t length, char letter = 'a') {
  std::string made;
  while (made.size() < length) made += std::string(7, letter) + " ";
  return made.substr(0, length);
}

// A host model class of the host's image. Each of the reader's getters that a model of it is given
// (setField) returns that value; the others are missing.
runtime::Class* modelClass(std::string_view name);
// A model of `className` (made once per name) whose getters return `fields`.
Id model(std::string_view className, std::initializer_list<std::pair<std::string_view, Id>> fields);

// The view setter's and the payload entry's sanitizer, at the top of a payload.
ordered_json sanitized(const Id& payload, bool inAlert, ORNWarningTraceSanitizerState* state = nullptr);

class WarningTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    open(900);
  }
  void TearDown() override {
    ORNWarningTraceSetScope(false, "");
    dispatch::resetForTesting();
  }

  // Opens the scope for a new measurement of `duration` seconds.
  void open(double duration) {
    ORNWarningTraceSetScopeForDuration(true, "epoch-" + std::to_string(++epochs_), duration);
  }

  static void advance(double seconds) { dispatch::advanceVirtualTime(seconds); }
  static ordered_json snapshot() { return ORNWarningTraceSnapshot(); }
  static ordered_json events() { return ORNWarningTraceSnapshot()["events"]; }
  static ordered_json sampling(const std::string& channel) {
    return ORNWarningTraceSnapshot()["perChannelSampling"].value(channel, ordered_json());
  }

 private:
  static inline int epochs_ = 0;
};

}  // namespace orn::warning::testing
