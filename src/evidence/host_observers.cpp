// Observers of the host's location-manager use, display-sleep settings and image factories. They
// record only while the evidence store is active, and it has not been started yet, so each
// returns at once and the host's call goes on unchanged.

#include "evidence/evidence.h"

void ORNObserveSleepArgument(orn::runtime::Object* /*object*/, std::string_view /*property*/, bool /*value*/) {}

void ORNObserveSleepSnapshot(orn::runtime::Object* /*object*/, std::string_view /*property*/) {}

void ORNObserveGPSRequest(orn::runtime::Object* /*manager*/, std::string_view /*selectorName*/,
                          orn::runtime::Object* /*setterArgument*/) {}

void ORNObserveGPSDelegate(orn::runtime::Object* /*delegate*/) {}

void ORNObserveImageFactory(orn::runtime::Object* /*image*/, std::string_view /*name*/) {}

// Connection, channel and wire-shape evidence: the store keeps no channel evidence yet, so each
// returns at once and the channel traffic goes on unchanged.
void ORNEvidenceConnection(std::string_view /*channel*/, orn::runtime::Object* /*argument*/) {}

void ORNEvidenceChannel(std::string_view /*channel*/, std::string_view /*method*/,
                        const nlohmann::ordered_json* /*payload*/) {}

void ORNEvidenceWire(std::string_view /*channel*/, std::string_view /*direction*/, orn::runtime::Object* /*payload*/) {}
