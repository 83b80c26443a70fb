#include "upload/report_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/dispatch/background_queue.h"
#include "platform/dispatch/background_task.h"
#include "platform/dispatch/main_queue.h"
#include "platform/json/serialize.h"
#include "platform/runtime/class.h"
#include "platform/runtime/exception.h"
#include "support/closed_port.h"
#include "support/reply_gate.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

using orn::receiver::ReceivedUpload;
using orn::receiver::ReceiverReply;
using orn::receiver::ReportReceiver;
using Responder = ReportReceiver::Responder;

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string padded(std::string text, std::size_t size) { return text + std::string(size - text.size(), ' '); }

// The valid receipt, changed by `edit`, answered with `status`.
Responder receipt(int status, std::function<void(nlohmann::ordered_json&)> edit = {}) {
  return [status, edit](const ReceivedUpload& upload) {
    nlohmann::ordered_json receipt = orn::receiver::receiptFor(upload);
    if (edit) edit(receipt);
    return ReceiverReply{status, orn::json::dumpCompact(receipt), {}};
  };
}

Responder body(int status, std::function<std::string(const ReceivedUpload&)> make) {
  return [status, make](const ReceivedUpload& upload) { return ReceiverReply{status, make(upload), {}}; };
}

std::string validReceiptText(const ReceivedUpload& upload) { return orn::json::dumpCompact(orn::receiver::receiptFor(upload)); }

using ReportUploadTest = UploadTest;

TEST_F(ReportUploadTest, StartsEmpty) {
  EXPECT_EQ(upload().status(), kNothingHeldText);
  EXPECT_FALSE(upload().pending());
  EXPECT_FALSE(upload().busy());
}

TEST_F(ReportUploadTest, DeliversWhenTheReceiptEchoesTheReport) {
  const struct {
    const char* name;
    Responder responder;
  } cases[] = {
      {"200", receipt(200)},
      {"201", receipt(201)},
      {"other keys are ignored", receipt(200, [](auto& r) { r["stored"] = "2024-01-01"; })},
      {"a receipt of 4096 bytes", body(200, [](const auto& u) { return padded(validReceiptText(u), 4096); })},
  };
  char fill = 'a';
  for (const auto& [name, responder] : cases) {
    receiver().setResponder(responder);
    const std::string data = report(5000, fill++);
    hold(data);

    sendAndWait();

    EXPECT_EQ(upload().status(), kDeliveredText) << name;
    EXPECT_FALSE(upload().pending()) << name;
    ASSERT_TRUE(upload().lastOutcome().has_value());
    EXPECT_TRUE(upload().lastOutcome()->accepted) << name;
    ASSERT_FALSE(receiver().uploads().empty()) << name;
    const ReceivedUpload received = receiver().uploads().back();
    EXPECT_TRUE(received.body == data) << name;
    EXPECT_EQ(received.reportId, kReportId) << name;
  }
}

TEST_F(ReportUploadTest, AnythingButAFullEchoLeavesTheReportHeld) {
  const struct {
    const char* name;
    Responder responder;
  } cases[] = {
      {"202", receipt(202)},
      {"204", receipt(204)},
      {"\"ok\": 1", receipt(200, [](auto& r) { r["ok"] = 1; })},
      {"\"ok\": false", receipt(200, [](auto& r) { r["ok"] = false; })},
      {"\"ok\" missing", receipt(200, [](auto& r) { r.erase("ok"); })},
      {"\"bytes\": true", receipt(200, [](auto& r) { r["bytes"] = true; })},
      {"\"bytes\" one more", receipt(200, [](auto& r) { r["bytes"] = r["bytes"].template get<int>() + 1; })},
      {"\"bytes\" as text", receipt(200, [](auto& r) { r["bytes"] = r["bytes"].dump(); })},
      {"\"bytes\" missing", receipt(200, [](auto& r) { r.erase("bytes"); })},
      {"upper-case reportId", receipt(200, [](auto& r) { r["reportId"] = upperCase(r["reportId"]); })},
      {"upper-case sha256", receipt(200, [](auto& r) { r["sha256"] = upperCase(r["sha256"]); })},
      {"JSON array", body(200, [](const auto& u) { return "[" + validReceiptText(u) + "]"; })},
      {"invalid JSON", body(200, [](const auto& u) { return validReceiptText(u).substr(1); })},
      {"empty body", body(200, [](const auto&) { return std::string(); })},
      {"a receipt of 4097 bytes", body(200, [](const auto& u) { return padded(validReceiptText(u), 4097); })},
      {"a receipt of 1 MiB", body(200, [](const auto& u) { return padded(validReceiptText(u), 1 << 20); })},
  };
  const std::string data = report(5000);
  hold(data);
  for (const auto& [name, responder] : cases) {
    receiver().setResponder(responder);

    sendAndWait();  // every attempt after the first is a resend of the held report

    EXPECT_EQ(upload().status(), notSentText()) << name;
    EXPECT_TRUE(upload().pending()) << name;
    ASSERT_TRUE(upload().lastOutcome().has_value());
    EXPECT_FALSE(upload().lastOutcome()->accepted) << name;
  }
}

TEST_F(ReportUploadTest, FailuresShowTheirClassAndTheResendCarriesTheSameReport) {
  const orn::support::ClosedPort closedPort;
  const std::string closedEndpoint = "https://127.0.0.1:" + std::to_string(closedPort.port()) + "/halvora-probe/api/v1/reports";
  const std::string endpoint = receiver().endpoint();
  const struct {
    const char* name;
    std::string endpoint;
    bool rightCode;
    Responder responder;
    std::string text;
    int status;
  } cases[] = {
      {"403: the code is refused", endpoint, false, nullptr, refusedText(), 403},
      {"429", endpoint, true, body(429, [](const auto&) { return "{}"; }), refusedText(), 429},
      {"507", endpoint, true, body(507, [](const auto&) { return "{}"; }), serverFullText(), 507},
      {"500", endpoint, true, body(500, [](const auto&) { return "{}"; }), notSentText(), 500},
      {"closed port", closedEndpoint, true, nullptr, notSentText(), 0},
  };
  const std::string data = report(70'000);
  hold(data);
  for (const auto& [name, target, rightCode, responder, text, status] : cases) {
    pointUploadsAt(target, rightCode ? code() : std::string(32, 'w'));
    receiver().setResponder(responder);

    sendAndWait();

    EXPECT_EQ(upload().status(), text) << name;
    EXPECT_TRUE(upload().pending()) << name;
    EXPECT_EQ(upload().lastOutcome()->statusCode, status) << name;
  }

  pointUploadsAt(endpoint, code());
  receiver().setResponder(nullptr);
  sendAndWait();

  EXPECT_EQ(upload().status(), kDeliveredText);
  const auto uploads = receiver().uploads();
  ASSERT_EQ(uploads.size(), 4u);  // 429, 507, 500 and the delivery; the 403 never passed the code check
  for (const ReceivedUpload& received : uploads) {
    EXPECT_TRUE(received.body == data);
    EXPECT_EQ(received.reportId, kReportId);
    EXPECT_EQ(received.digest, uploads.front().digest);
  }
}

TEST_F(ReportUploadTest, RedirectsAreNotFollowed) {
  hold(report(100));
  for (const int status : {301, 302, 307}) {
    receiver().setResponder([this, status](const ReceivedUpload&) {
      return ReceiverReply{status, "{}", {{"Location", receiver().endpoint()}}};
    });
    const std::size_t requestsBefore = receiver().requestCount();

    sendAndWait();

    EXPECT_EQ(receiver().requestCount(), requestsBefore + 1) << status;
    EXPECT_EQ(upload().status(), notSentText()) << status;
    EXPECT_EQ(upload().lastOutcome()->statusCode, status);
  }
}

TEST_F(ReportUploadTest, AServerCertificateTheClientDoesNotTrustFailsTheAttempt) {
  orn::receiver::LoopbackReceiver impostor(code());  // signed by a CA of its own
  pointUploadsAt(impostor.receiver().endpoint(), code());
  hold(report(100));

  sendAndWait();

  EXPECT_EQ(upload().status(), notSentText());
  EXPECT_EQ(upload().lastOutcome()->statusCode, 0);
  EXPECT_TRUE(impostor.receiver().uploads().empty());
}

TEST_F(ReportUploadTest, AnInvalidUploadCodeShowsTheConfigurationTextWithoutARequest) {
  hold(report(100));
  const std::string codes[] = {std::string(23, 'a'), std::string(97, 'a'), std::string(31, 'a') + "+",
                               std::string(31, 'a') + "/", std::string(31, 'a') + "=", ""};
  for (const std::string& code : codes) {
    pointUploadsAt(receiver().endpoint(), code);
    statusChanges.clear();

    upload().send();

    EXPECT_EQ(upload().status(), kConfigurationText) << "code length " << code.size();
    EXPECT_EQ(statusChanges, std::vector<std::string>{std::string(kConfigurationText)});
    EXPECT_FALSE(upload().busy());
    EXPECT_TRUE(upload().pending());
  }
  EXPECT_TRUE(orn::dispatch::liveBackgroundTaskNames().empty());
  EXPECT_EQ(receiver().requestCount(), 0u);
}

TEST_F(ReportUploadTest, AnEndpointThatIsNotHttpsShowsTheConfigurationText) {
  hold(report(100));
  pointUploadsAt("http://127.0.0.1:" + std::to_string(receiver().port()) + "/halvora-probe/api/v1/reports", code());

  upload().send();

  EXPECT_EQ(upload().status(), kConfigurationText);
  EXPECT_FALSE(upload().busy());
  EXPECT_EQ(receiver().requestCount(), 0u);
}

TEST_F(ReportUploadTest, AcceptsReportsOf64To6MiBBytesOnly) {
  const struct {
    std::size_t size;
    bool accepted;
  } cases[] = {{63, false}, {64, true}, {6'291'456, true}, {6'291'457, false}};
  for (const auto& [size, accepted] : cases) {
    statusChanges.clear();

    EXPECT_EQ(upload().acceptData(report(size), kSession), accepted) << size;

    EXPECT_EQ(upload().pending(), accepted) << size;
    EXPECT_EQ(statusChanges.size(), accepted ? 1u : 0u) << size;
    upload().discard();
  }
}

TEST_F(ReportUploadTest, RefusesASessionThatIsNotAUuid) {
  for (const char* session : {"", "not-a-uuid", "{6A1F0B7E-2C4D-4E8F-9A0B-1C2D3E4F5A6B}", "6A1F0B7E2C4D4E8F9A0B1C2D3E4F5A6B"}) {
    EXPECT_FALSE(upload().acceptData(report(100), session)) << session;
  }
  EXPECT_FALSE(upload().pending());
  EXPECT_TRUE(statusChanges.empty());
}

TEST_F(ReportUploadTest, ASecondReportIsRefusedWhileOneIsHeldOrSent) {
  const std::string first = report(100, 'a');
  hold(first);
  EXPECT_FALSE(upload().acceptData(report(100, 'b'), "00000000-0000-4000-8000-000000000000"));
  EXPECT_EQ(upload().status(), kHeldText);

  orn::support::ReplyGate gate;
  receiver().setResponder(gate.thenValidReceipt());
  upload().send();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return receiver().uploads().size() == 1; }));
  EXPECT_FALSE(upload().acceptData(report(100, 'b'), "00000000-0000-4000-8000-000000000000"));
  gate.open();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }));

  EXPECT_TRUE(receiver().uploads().front().body == first);
}

TEST_F(ReportUploadTest, DiscardDropsTheReportButNeverARunningAttempt) {
  upload().discard();
  EXPECT_EQ(upload().status(), kDiscardedText);  // also with nothing held

  hold(report(100));
  orn::support::ReplyGate gate;
  receiver().setResponder(body(500, [&gate](const auto&) {
    gate.wait();
    return std::string("{}");
  }));
  upload().send();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return receiver().uploads().size() == 1; }));
  statusChanges.clear();

  upload().discard();

  EXPECT_TRUE(statusChanges.empty());
  EXPECT_EQ(upload().status(), kSendingText);
  EXPECT_TRUE(upload().pending());

  gate.open();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }));
  EXPECT_EQ(upload().status(), notSentText());
  upload().discard();
  EXPECT_EQ(upload().status(), kDiscardedText);
  EXPECT_FALSE(upload().pending());
}

TEST_F(ReportUploadTest, EveryStatusChangeCallsChangedOnceWithTheNewText) {
  hold(report(100));
  sendAndWait();
  upload().discard();

  EXPECT_EQ(statusChanges, (std::vector<std::string>{std::string(kHeldText), std::string(kSendingText),
                                                     std::string(kDeliveredText), std::string(kDiscardedText)}));
}

TEST_F(ReportUploadTest, AnAttemptRunsInABackgroundTaskThatEndsWithIt) {
  hold(report(100));
  upload().send();

  EXPECT_TRUE(upload().busy());
  EXPECT_EQ(orn::dispatch::liveBackgroundTaskNames(), std::vector<std::string>{"Halvora test report"});
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }));
  EXPECT_TRUE(orn::dispatch::liveBackgroundTaskNames().empty());
  EXPECT_EQ(orn::dispatch::unmatchedBackgroundTaskEnds(), 0u);
}

TEST_F(ReportUploadTest, BackgroundExpiryCancelsTheRunningRequest) {
  orn::support::ReplyGate gate;
  receiver().setResponder(gate.thenValidReceipt());
  hold(report(100));
  upload().send();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return receiver().uploads().size() == 1; }));

  orn::dispatch::expireBackgroundTasks();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }, 5.0));

  EXPECT_EQ(upload().status(), notSentText());
  EXPECT_TRUE(upload().pending());
  EXPECT_EQ(upload().lastOutcome()->statusCode, 0);
  EXPECT_TRUE(orn::dispatch::liveBackgroundTaskNames().empty());
  EXPECT_EQ(orn::dispatch::unmatchedBackgroundTaskEnds(), 0u);  // ended exactly once
}

TEST_F(ReportUploadTest, BackgroundExpiryBeforeTheRequestEndsTheAttemptWithoutOne) {
  orn::support::ReplyGate digestQueue;  // keeps the digest waiting behind this task on the utility queue
  orn::dispatch::utilityAsync([&digestQueue] { digestQueue.wait(); });
  hold(report(100));
  upload().send();

  orn::dispatch::expireBackgroundTasks();
  ASSERT_TRUE(orn::dispatch::runUntil([] { return orn::dispatch::liveBackgroundTaskNames().empty(); }));
  digestQueue.open();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }));

  EXPECT_EQ(upload().status(), notSentText());
  EXPECT_TRUE(upload().pending());
  EXPECT_EQ(receiver().requestCount(), 0u);
  EXPECT_EQ(orn::dispatch::unmatchedBackgroundTaskEnds(), 0u);
}

TEST_F(ReportUploadTest, AFailedAttemptIsNeverRetriedAutomatically) {
  receiver().setResponder(body(500, [](const auto&) { return "{}"; }));
  hold(report(100));
  sendAndWait();

  ASSERT_TRUE(orn::dispatch::runFor(24 * 60 * 60));

  EXPECT_EQ(receiver().requestCount(), 1u);
  EXPECT_EQ(upload().status(), notSentText());
}

TEST_F(ReportUploadTest, StateBelongsToTheMainThread) {
  const std::function<void()> operations[] = {
      [this] { upload().acceptData(report(100), kSession); },
      [this] { upload().send(); },
      [this] { upload().discard(); },
  };
  for (const auto& operation : operations) {
    std::string reason;
    std::thread([&] {
      try {
        operation();
      } catch (const orn::runtime::Exception& exception) {
        reason = exception.reason();
      }
    }).join();
    EXPECT_NE(reason.find("upload state belongs to main thread"), std::string::npos) << reason;
    EXPECT_NE(reason.find("ReportUpload"), std::string::npos) << reason;
  }
  EXPECT_FALSE(upload().pending());
}

TEST(ReportUploadClass, IsOneRuntimeObjectWithItsInstanceVariablesInOrder) {
  ORNReportUpload& shared = ORNReportUpload::shared();
  EXPECT_EQ(&shared, &ORNReportUpload::shared());
  EXPECT_EQ(orn::runtime::className(&shared), "ORNReportUpload");
  EXPECT_EQ(shared.status(), kNothingHeldText);

  std::vector<std::string> names;
  for (const auto& ivar : orn::runtime::lookUpClass("ORNReportUpload")->ivars()) names.push_back(ivar.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_data", "_reportID", "_status", "_busy", "_session", "_task",
                                             "_background", "_changed"}));
}

}  // namespace
}  // namespace upload_test
