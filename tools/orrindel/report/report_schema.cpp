#include "orrindel/report/report_schema.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

#include "orrindel/report/report_schema_text.h"

namespace orn::tools::report {
namespace {

JsonSchema compileBuiltIn() {
  auto compiled = JsonSchema::compile(nlohmann::ordered_json::parse(reportSchemaText()));
  if (auto* problem = std::get_if<std::string>(&compiled)) {
    throw std::logic_error("the built-in report schema cannot be applied: " + *problem);
  }
  return std::get<JsonSchema>(std::move(compiled));
}

}  // namespace

std::string_view reportSchemaText() { return kReportSchemaText; }

const JsonSchema& reportSchema() {
  static const JsonSchema schema = compileBuiltIn();
  return schema;
}

}  // namespace orn::tools::report
