#pragma once
// The Foundation values in one include (JSON conversion apart: platform/foundation/json_conversion.h).

#include "platform/foundation/array.h"
#include "platform/foundation/case_mapping.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/equality.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/regular_expression.h"
#include "platform/foundation/string.h"
#include "platform/foundation/utf16.h"
#include "platform/foundation/value.h"
#include "platform/foundation/weak_set.h"
