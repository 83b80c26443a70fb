#pragma once

#include <string>

namespace orn::net {

// Whether `url` is an absolute https URL with a host: the only kind the client sends to.
bool isHttpsUrl(const std::string& url);

}  // namespace orn::net
