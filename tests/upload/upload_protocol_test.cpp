/*
 * Checks the steps around sending a report: judging the upload code, building the request, hashing
 * the body, and turning a status or completion into a result. The request and outcome tests start
 * from an attempt that joins body, report id, digest and settings, and compare what the function
 * under test makes of it. Nothing is sent here; completions are filled in by hand.
 */
#include "upload/upload_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/object.h"

namespace {

using orn::foundation::String;
using orn::runtime::make;

// Both ends of the range are tested with the length just outside them: 24 and 96 pass, 23 and 97
// fail. The invalid 32-byte codes differ from a valid one by a single foreign character, so the
// alphabet rule alone must reject them.
TEST(UploadCode, ValidOnlyFor24To96CharactersOfTheUrlSafeBase64Alphabet) {
  const struct {
    std::string code;
    bool valid;
  } cases[] = {
      {std::string(24, 'a'), true},
      {std::string(96, 'Z'), true},
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_", true},
      {std::string(23, 'a'), false},
      {std::string(97, 'a'), false},
      {std::string(31, 'a') + "+", false},
      {std::string(31, 'a') + "/", false},
      {std::string(31, 'a') + "=", false},
      {std::string(31, 'a') + " ", false},
      {std::string(30, 'a') + "é", false},  // 31 characters, 32 bytes
      {"", false},
  };
  for (const auto& [code, valid] : cases) {
    // The failure message gives the length in bytes and not the code itself.
    EXPECT_EQ(ORNValidUploadCode(make<String>(code).get()), valid) << "length " << code.size();
  }
}

TEST(UploadCode, AnythingButAStringIsInvalid) {
  EXPECT_FALSE(ORNValidUploadCode(nullptr));
  EXPECT_FALSE(ORNValidUploadCode(orn::foundation::Null::shared().get()));
  EXPECT_FALSE(ORNValidUploadCode(orn::foundation::Number::of(123456789012345678LL).get()));
}

TEST(UploadRequest, SendsTheFourHeadersInOrderAndTheBodyUnchanged) {
  const auto body = std::make_shared<const std::string>(std::string(100, '{'));
  const ORNUploadAttempt attempt{body, "0f8e4c1a-3b2d-4e5f-8a9b-0c1d2e3f4a5b", ORNReportDigest(*body),
                                 ORNUploadSettings{"https://probe.example/halvora-probe/api/v1/reports",
                                                   std::string(32, 'k'), "/etc/extra-ca.pem"}};

  const orn::net::HttpsRequest request = ORNUploadRequest(attempt);

  EXPECT_EQ(request.url, "https://probe.example/halvora-probe/api/v1/reports");
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Probe-Code", "X-Report-ID", "X-Report-SHA256"}));
  EXPECT_EQ(request.headers[0].second, "application/json");
  // A plain comparison inside EXPECT_TRUE reports just true or false, whereas EXPECT_EQ would
  // print the upload code on a mismatch.
  EXPECT_TRUE(request.headers[1].second == attempt.settings.uploadCode);
  EXPECT_EQ(request.headers[2].second, attempt.reportId);
  EXPECT_EQ(request.headers[3].second, attempt.digest);
  // Both sides are shared pointers, so equality compares addresses, and a copied body with equal
  // contents would fail.
  EXPECT_EQ(request.body, body);  // the same bytes, not a copy
  EXPECT_EQ(request.extraCaFile, "/etc/extra-ca.pem");
  EXPECT_EQ(request.idleTimeout, std::chrono::seconds(30));
  EXPECT_EQ(request.totalTimeout, std::chrono::seconds(90));
  EXPECT_EQ(request.maxResponseBytes, 4097u);
}

TEST(UploadDigest, IsTheLowerCaseSha256OfTheWholeBody) {
  EXPECT_EQ(ORNReportDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Two statuses mean refused and one means a full server; the rest of the table falls to NotSent.
// That includes 0 and even 200, since a reply can carry 200 and still not be accepted.
TEST(UploadFailureClass, FollowsTheStatusCodeAlone) {
  const struct {
    int status;
    ORNUploadFailureClass expected;
  } cases[] = {
      {403, ORNUploadFailureClass::Refused},   {429, ORNUploadFailureClass::Refused},
      {507, ORNUploadFailureClass::ServerFull}, {0, ORNUploadFailureClass::NotSent},
      {200, ORNUploadFailureClass::NotSent},    {302, ORNUploadFailureClass::NotSent},
      {401, ORNUploadFailureClass::NotSent},    {500, ORNUploadFailureClass::NotSent},
      {503, ORNUploadFailureClass::NotSent},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(ORNClassifyUploadFailure(status), expected) << status;
}

TEST(UploadOutcome, ATransportErrorIsNeverAcceptedAndItsBodyIsNotExamined) {
  const auto body = std::make_shared<const std::string>(std::string(64, 'x'));
  const ORNUploadAttempt attempt{body, "0f8e4c1a-3b2d-4e5f-8a9b-0c1d2e3f4a5b", ORNReportDigest(*body), {}};
  orn::net::HttpsCompletion completion;
  completion.status = 200;
  // The reply repeats the attempt's own id and digest, and its byte count of 64 is the length of
  // the body made above.
  completion.body = R"({"ok":true,"reportId":")" + attempt.reportId + R"(","sha256":")" + attempt.digest +
                    R"(","bytes":64})";
  // Acceptance is proved first, so that when the same completion is rejected below, the added
  // transport error is the one possible cause.
  ASSERT_TRUE(ORNUploadOutcomeOf(completion, attempt).accepted);

  completion.error = orn::net::TransportError{orn::net::TransportErrorKind::Cancelled, "cancelled"};
  const ORNUploadOutcome outcome = ORNUploadOutcomeOf(completion, attempt);

  EXPECT_FALSE(outcome.accepted);
  // The status survives the rejection, so callers must go by accepted and not by a 200.
  EXPECT_EQ(outcome.statusCode, 200);
}

}  // namespace
