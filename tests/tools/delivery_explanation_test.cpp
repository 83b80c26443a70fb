// Why a report was not delivered, as the command tells it: the receipt check said step by step,
// in agreement with the probe's own, and the reason for each final status.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orrindel/delivery_explanation.h"
#include "upload/upload_protocol.h"
#include "upload/upload_status.h"

namespace orn::tools {
namespace {

constexpr const char* kId = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
constexpr const char* kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
constexpr std::size_t kBytes = 1000;

std::string receipt(const std::string& ok, const std::string& id, const std::string& digest, const std::string& bytes) {
  return R"({"ok":)" + ok + R"(,"reportId":)" + id + R"(,"sha256":)" + digest + R"(,"bytes":)" + bytes + "}";
}

const std::string kQuotedId = std::string("\"") + kId + "\"";
const std::string kQuotedDigest = std::string("\"") + kDigest + "\"";

struct Answer {
  const char* name;
  int status;
  std::string body;
  const char* problem;  // part of the explanation; empty for a valid receipt
};

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

class ReceiptProblemTest : public ::testing::TestWithParam<Answer> {};

TEST_P(ReceiptProblemTest, SaysWhatTheProbesCheckFoundWrong) {
  const Answer& answer = GetParam();
  const std::optional<std::string> problem = receiptProblem(answer.body, answer.status, kId, kDigest, kBytes);

  EXPECT_EQ(!problem, ORNValidReceipt(answer.body, answer.status, kId, kDigest, kBytes));
  if (std::string(answer.problem).empty()) {
    EXPECT_FALSE(problem) << *problem;
  } else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(answer.problem), std::string::npos) << *problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReceiptProblemTest,
    ::testing::Values(
        Answer{"Valid", 200, receipt("true", kQuotedId, kQuotedDigest, "1000"), ""},
        Answer{"ValidCreated", 201, receipt("true", kQuotedId, kQuotedDigest, "1000.0"), ""},
        Answer{"Accepted", 202, receipt("true", kQuotedId, kQuotedDigest, "1000"), "the receiver answered HTTP 202"},
        Answer{"Redirect", 302, "", "HTTP 302 (a redirect, which the probe does not follow)"},
        Answer{"Full", 507, R"({"ok":false})", "the receiver answered HTTP 507"},
        Answer{"Empty", 200, "", "HTTP 200, but with no receipt"},
        Answer{"TooLong", 200, std::string(4097, ' '), "longer than 4096 bytes"},
        Answer{"Array", 200, "[]", "not a JSON object"},
        Answer{"NotJson", 200, "{ok}", "not a JSON object"},
        Answer{"OkAsNumber", 200, receipt("1", kQuotedId, kQuotedDigest, "1000"), R"(does not say "ok": true)"},
        Answer{"OkFalse", 200, receipt("false", kQuotedId, kQuotedDigest, "1000"), R"(does not say "ok": true)"},
        Answer{"IdInCapitals", 200, receipt("true", "\"5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D\"", kQuotedDigest, "1000"),
               "did not echo the report identifier"},
        Answer{"OtherDigest", 201, receipt("true", kQuotedId, "\"00\"", "1000"), "did not echo the report's SHA-256 digest"},
        Answer{"BytesAsBoolean", 200, receipt("true", kQuotedId, kQuotedDigest, "true"), "did not echo the report's size (1000 bytes)"},
        Answer{"OtherSize", 200, receipt("true", kQuotedId, kQuotedDigest, "999"), "size"}),
    [](const ::testing::TestParamInfo<Answer>& answer) { return std::string(answer.param.name); });

TEST(WhyNotDeliveredTest, TheLastExchangeExplainsAFailedAttempt) {
  const std::string notSent = std::string(upload::status::kNotSent) + std::string(upload::status::kFailureSuffix);
  const std::string full = std::string(upload::status::kServerFull) + std::string(upload::status::kFailureSuffix);
  receiver::RelayedReport untrusted{kId, kDigest, std::string(kBytes, 'r'), 0, {}, receiver::ReachFailure{
      receiver::ReachProblem::UntrustedCertificate, "the receiver's certificate is not trusted (self-signed certificate)"}};
  receiver::RelayedReport refused{kId, kDigest, std::string(kBytes, 'r'), 507, R"({"ok":false})", std::nullopt};

  EXPECT_EQ(whyNotDelivered(notSent, untrusted, ""),
            "the receiver's certificate is not trusted (self-signed certificate); pass the certificate of the CA that "
            "issued it with --ca-file");
  EXPECT_EQ(whyNotDelivered(notSent, untrusted, "/ca.pem"),
            "the receiver's certificate is not trusted (self-signed certificate): neither the system's CAs nor /ca.pem "
            "(--ca-file) vouch for it");
  EXPECT_EQ(whyNotDelivered(full, refused, ""), "the receiver answered HTTP 507");
  EXPECT_NE(whyNotDelivered(notSent, std::nullopt, "").find("did not reach the receiver"), std::string::npos);
}

TEST(WhyNotDeliveredTest, EveryOtherFinalStatusIsToldInEnglish) {
  for (const std::string_view status : {upload::status::kNothingHeld, upload::status::kHeld,
                                        upload::status::kMissingConfiguration, upload::status::kSending,
                                        upload::status::kDiscarded}) {
    const std::string why = whyNotDelivered(status, std::nullopt, "");
    EXPECT_EQ(why.find("not one the probe shows"), std::string::npos) << status << ": " << why;
  }
  EXPECT_EQ(whyNotDelivered(upload::status::kDiscarded, std::nullopt, ""), "the tester discarded the report");
}

}  // namespace
}  // namespace orn::tools
