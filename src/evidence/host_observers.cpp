// Wire-shape evidence: the store keeps no wire shapes yet, so it returns at once and the channel
// traffic goes on unchanged.

#include "evidence/evidence.h"

void ORNEvidenceWire(std::string_view /*channel*/, std::string_view /*direction*/, orn::runtime::Object* /*payload*/) {}
