// The receiver's read-only web view as a request handler, without sockets: who may see what, the
// login form's session cookie, the pages and their policy, and a log line per request that never
// holds a secret.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch/private_directory.h"
#include "orrindel/report/report_page.h"
#include "orrindel/viewer/report_viewer.h"
#include "orrindel/viewer/viewer_access.h"
#include "platform/crypto/sha256.h"
#include "receiver/report_store.h"

namespace {

using orn::tools::viewer::ReportViewer;
using orn::tools::viewer::ViewerAccess;
using orn::tools::viewer::ViewerRequest;
using orn::tools::viewer::ViewerResponse;

constexpr const char* kToken = "viewer-token-0123456789-abcdefghij";
constexpr const char* kFirst = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
constexpr const char* kSecond = "9287abb3-86e4-4d1c-aaaf-28d460edd5aa";
constexpr const char* kLibrary = "window.Chart = function () {};";

std::string deliveredReportText() {
  std::ifstream file(ORRINDEL_TEST_REPORTS "/warning-views.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A receiver's SQLite store in `folder` holding `report` twice, under kFirst and kSecond, opened
// for reading as the viewer opens it.
std::unique_ptr<orn::receiver::ReportStore> storeHolding(const std::filesystem::path& folder, const std::string& report) {
  const auto writing = orn::receiver::openReportStore({folder, ""}, orn::receiver::StoreAccess::ReadWrite);
  for (const char* id : {kFirst, kSecond}) writing->keep({id, orn::crypto::sha256Hex(report), report, {}});
  return orn::receiver::openReportStore({folder, ""}, orn::receiver::StoreAccess::ReadOnly);
}

class ReportViewerTest : public ::testing::Test {
 protected:

  ViewerResponse get(const std::string& target, orn::tools::viewer::Headers headers = {}, const char* method = "GET") {
    return viewer_.handle(ViewerRequest{method, target, std::move(headers), "", "192.0.2.7"});
  }
  ViewerResponse withToken(const std::string& target, const char* method = "GET") {
    return get(target, {{"authorization", std::string("Bearer ") + kToken}}, method);
  }
  ViewerResponse logIn(const std::string& form) {
    return viewer_.handle(ViewerRequest{"POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}}, form, "192.0.2.7"});
  }
  std::string allLogLines() const {
    std::string all;
    for (const std::string& line : log_) all += line + '\n';
    return all;
  }

  orn::host::PrivateDirectory folder_;
  const std::string report_ = deliveredReportText();
  std::unique_ptr<orn::receiver::ReportStore> store_ = storeHolding(folder_.path(), report_);
  std::chrono::steady_clock::time_point now_{};
  ViewerAccess access_{kToken, [this] { return now_; }, std::chrono::hours(1)};
  std::vector<std::string> log_;
  ReportViewer viewer_{*store_, access_, kLibrary, [this](std::string_view line) { log_.emplace_back(line); }};
};

TEST_F(ReportViewerTest, WithoutTheTokenNothingOfAnyReportIsShown) {
  const struct {
    std::string target;
    orn::tools::viewer::Headers headers;
    int status;
  } requests[] = {
      {"/reports", {}, 401},
      {std::string("/reports/") + kFirst, {}, 401},
      {std::string("/compare/") + kFirst + "/" + kSecond, {}, 401},
      {"/reports/not-a-uuid", {}, 401},
      {"/reports", {{"Authorization", "Bearer wrong-token-0123456789-abcdefghij"}}, 401},
      {"/reports", {{"Authorization", std::string("Basic ") + kToken}}, 401},
      {"/reports", {{"Cookie", "orrindel_session=0123456789abcdef"}}, 401},
      // A token in the address is refused whatever it holds, the right one included.
      {std::string("/reports?token=") + kToken, {}, 400},
      {std::string("/reports/") + kFirst + "?access_token=" + kToken, {{"Authorization", std::string("Bearer ") + kToken}}, 400},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.target);
    const ViewerResponse response = get(request.target, request.headers);
    EXPECT_EQ(response.status, request.status);
    EXPECT_EQ(response.body.find(kFirst), std::string::npos);
    EXPECT_EQ(response.body.find(kSecond), std::string::npos);
    EXPECT_EQ(response.body.find("Orrindel report"), std::string::npos);
    EXPECT_EQ(response.header("Content-Security-Policy").rfind("default-src 'none'", 0), 0u);
  }
  EXPECT_EQ(get("/reports").header("WWW-Authenticate"), "Bearer realm=\"orrindel reports\"");
  ASSERT_EQ(log_.size(), std::size(requests) + 1);
  EXPECT_NE(log_[0].find(" 192.0.2.7 GET /reports: 401 refused: no token"), std::string::npos) << log_[0];
  EXPECT_NE(log_[4].find("401 refused: wrong token"), std::string::npos) << log_[4];
  EXPECT_EQ(allLogLines().find(kToken), std::string::npos) << "the token was logged";
  EXPECT_EQ(allLogLines().find("token="), std::string::npos) << "a query was logged";
}

TEST_F(ReportViewerTest, ABearerTokenReadsTheListAReportAndAComparison) {
  const ViewerResponse list = withToken("/reports");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(std::string("<a href='/reports/") + kFirst + "'>"), std::string::npos);
  EXPECT_NE(list.body.find("4.12.0 (412)"), std::string::npos) << "the app version";
  EXPECT_NE(list.body.find("manual-upload"), std::string::npos) << "the stop reason";

  const std::string policy = orn::tools::report::pagePolicy(kLibrary);
  for (const std::string& target : {std::string("/reports/") + kFirst, std::string("/reports/") + "5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D",
                                    std::string("/compare/") + kFirst + "/" + kSecond}) {
    SCOPED_TRACE(target);
    const ViewerResponse page = withToken(target);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<canvas id='cpu-chart'"), std::string::npos);
    EXPECT_EQ(page.header("Content-Security-Policy").rfind(policy + ";", 0), 0u) << page.header("Content-Security-Policy");
    EXPECT_NE(page.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
  }
  EXPECT_EQ(withToken("/reports/not-a-uuid").status, 404);
  EXPECT_EQ(withToken("/reports/00000000-0000-4000-8000-000000000000").status, 404);
  EXPECT_EQ(withToken(std::string("/compare/") + kFirst + "/../etc").status, 404);
  EXPECT_EQ(withToken(std::string("/reports/") + kFirst, "HEAD").body, "");
  // Read only: no method writes.
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    const ViewerResponse refused = withToken(std::string("/reports/") + kFirst, method);
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(refused.header("Allow"), "GET, HEAD");
  }
  EXPECT_TRUE(store_->read(kFirst));
  EXPECT_NE(log_[1].find(std::string("GET /reports/") + kFirst + ": 200 viewed (bearer token)"), std::string::npos) << log_[1];
}

TEST_F(ReportViewerTest, TheLoginFormGivesASessionCookieThatEnds) {
  EXPECT_EQ(get("/login").status, 200);
  EXPECT_EQ(logIn("token=wrong-token-0123456789-abcdefghij").status, 401);
  EXPECT_EQ(viewer_.handle(ViewerRequest{"POST", "/login", {{"Content-Type", "text/plain"}}, std::string("token=") + kToken, "p"}).status,
            400);

  const ViewerResponse loggedIn = logIn(std::string("remember=1&token=") + kToken);
  ASSERT_EQ(loggedIn.status, 303);
  EXPECT_EQ(loggedIn.header("Location"), "/reports");
  const std::string cookie = loggedIn.header("Set-Cookie");
  for (const char* attribute : {"; Secure", "; HttpOnly", "; SameSite=Strict", "; Path=/", "; Max-Age=3600"}) {
    EXPECT_NE(cookie.find(attribute), std::string::npos) << cookie;
  }
  const std::string session = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(get("/reports", {{"Cookie", "theme=dark; " + session}}).status, 200);
  EXPECT_EQ(allLogLines().find(session.substr(session.find('=') + 1)), std::string::npos) << "the session was logged";
  EXPECT_EQ(allLogLines().find(kToken), std::string::npos) << "the token was logged";

  now_ += std::chrono::minutes(59);
  EXPECT_EQ(get("/reports", {{"Cookie", session}}).status, 200);
  now_ += std::chrono::minutes(1);
  EXPECT_EQ(get("/reports", {{"Cookie", session}}).status, 401) << "the session outlived its lifetime";

  const std::string again = logIn(std::string("token=") + kToken).header("Set-Cookie");
  const std::string second = again.substr(0, again.find(';'));
  EXPECT_EQ(get("/logout", {{"Cookie", second}}, "POST").status, 303);
  EXPECT_EQ(get("/reports", {{"Cookie", second}}).status, 401) << "a closed session still reads";
}

TEST(ViewerTokenTest, IsOneLineOfPrintableCharacters) {
  const orn::host::PrivateDirectory folder;
  const auto read = [&](const std::string& contents) {
    orn::host::writePrivateFile(folder.path() / "token", contents);
    std::string whyNot;
    return orn::tools::viewer::readViewerToken(folder.path() / "token", whyNot);
  };
  EXPECT_EQ(read(std::string(kToken) + "\n"), kToken);
  EXPECT_FALSE(read("short\n"));
  EXPECT_FALSE(read(std::string(kToken) + " and more\n"));
  EXPECT_FALSE(read(std::string(kToken) + "\nsecond line\n"));
  std::string whyNot;
  EXPECT_FALSE(orn::tools::viewer::readViewerToken(folder.path() / "missing", whyNot));
  EXPECT_EQ(whyNot, "No such file or directory");
}

}  // namespace
