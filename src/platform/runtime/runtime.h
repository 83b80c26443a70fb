#pragma once
// The object runtime in one include.

#include "platform/runtime/assertion.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/class.h"
#include "platform/runtime/closure_implementation.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/hook.h"
#include "platform/runtime/invoke.h"
#include "platform/runtime/message.h"
#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"
#include "platform/runtime/type_encoding.h"
