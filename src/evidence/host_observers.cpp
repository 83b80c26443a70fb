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
