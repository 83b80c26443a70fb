// Wrappers of basic-channel handlers and replies. With no tagged channel and no live run there is
// nothing to observe, so the host's own callback goes on unchanged.

#include "messenger/messenger.h"

orn::runtime::Id ORNWrapBasicHandler(orn::runtime::Object* /*channel*/, orn::runtime::Object* handler) {
  return orn::runtime::retain(handler);
}

orn::runtime::Id ORNWrapBasicReply(orn::runtime::Object* /*channel*/, orn::runtime::Object* reply,
                                   std::string_view /*label*/) {
  return orn::runtime::retain(reply);
}
