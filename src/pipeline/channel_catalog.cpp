// Channel tagging, the channel catalog and boundary traffic. Channels are not tagged yet, so no
// channel is catalogued or counted, and no method-call handler is worth observing.

#include "pipeline/pipeline.h"

void ORNTagChannel(orn::runtime::Object* /*channel*/, std::string_view /*name*/) {}

void ORNTagBasicChannel(orn::runtime::Object* /*channel*/, std::string_view /*name*/) {}

bool ORNWarningChannel(orn::runtime::Object* /*channel*/) { return false; }

void ORNChannelHandlerInstalled(orn::runtime::Object* /*channel*/, bool /*present*/) {}

void ORNObserveBasic(orn::runtime::Object* /*channel*/, std::string_view /*direction*/,
                     orn::runtime::Object* /*message*/) {}

void ORNObserveMethod(orn::runtime::Object* /*channel*/, std::string_view /*method*/,
                      orn::runtime::Object* /*arguments*/) {}

void ORNObserveCall(orn::runtime::Object* /*call*/, orn::runtime::Object* /*channel*/) {}
