#pragma once
// The report's JSON Schema (schema/report.schema.json in the repository), built into the command
// so that `orrindel report` needs no file beside it.

#include <string_view>

#include "orrindel/report/json_schema.h"

namespace orn::tools::report {

// The schema's text, as in the repository.
std::string_view reportSchemaText();

// The schema, compiled on first use. A schema the validator cannot apply is a defect of the
// build, not of a report: std::logic_error, naming the keyword.
const JsonSchema& reportSchema();

}  // namespace orn::tools::report
