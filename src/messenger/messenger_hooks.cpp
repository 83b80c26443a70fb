// The binary messenger's operations. No messenger class is examined yet, so nothing is replaced
// and the coverage is empty, as before the first channel exists.

#include <nlohmann/json.hpp>

#include "messenger/messenger.h"

void ORNTrackMessenger(orn::runtime::Object* /*messenger*/) {}

nlohmann::ordered_json ORNMessengerCoverage() { return nlohmann::ordered_json::object(); }
