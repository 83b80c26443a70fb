/*
 * Runs a table of URLs through isHttpsUrl and compares each verdict.
 */
#include "platform/net/https_url.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpsUrl, AcceptsOnlyAbsoluteHttpsUrlsWithAHost) {
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://probe.example/halvora-probe/api/v1/reports", true},
      {"https://127.0.0.1:8443/halvora-probe/api/v1/reports", true},
      {"HTTPS://probe.example/", true},
      {"http://probe.example/halvora-probe/api/v1/reports", false},
      {"ftp://probe.example/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"/halvora-probe/api/v1/reports", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(orn::net::isHttpsUrl(url), accepted) << url;
}

}  // namespace
