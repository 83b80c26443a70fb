// The handshake that checks a receiver before a drive: verified TLS, nothing sent, and a reason
// for each way it fails.

#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "launch/file_descriptor.h"
#include "launch/private_directory.h"
#include "receiver/loopback_receiver.h"
#include "receiver/receiver_handshake.h"
#include "receiver/upload_verification.h"
#include "support/closed_port.h"
#include "support/silent_port.h"

namespace orn::receiver {
namespace {

// Runs handshakeWithReceiver against local listeners and reads back a HandshakeOutcome, which
// keeps an interruption apart from a failure with its reason. The fixture holds two loopback
// receivers: receiver_ is the one contacted, while stranger_ only lends a CA file that does not
// vouch for it. Where the receiver is reached or its certificate refused, its request count must
// stay at zero, which shows that the handshake ended without an HTTP request.
constexpr std::chrono::seconds kTimeout{30};

class ReceiverHandshakeTest : public ::testing::Test {
 protected:
  LoopbackReceiver receiver_{freshUploadCode()};
  const LoopbackReceiver stranger_{freshUploadCode()};
};

TEST_F(ReceiverHandshakeTest, AReceiverItsCaVouchesForPassesAndHearsNoRequest) {
  const HandshakeOutcome outcome =
      handshakeWithReceiver(receiver_.receiver().endpoint(), receiver_.caFile().string(), kTimeout, -1);

  EXPECT_FALSE(outcome.interrupted);
  EXPECT_FALSE(outcome.failure) << outcome.failure->text;
  EXPECT_EQ(receiver_.receiver().requestCount(), 0u);
}

TEST_F(ReceiverHandshakeTest, ACertificateNoTrustedCaVouchesForIsNotTrusted) {
  // Neither CA file vouches for receiver_, so both rounds must end in the same problem; the path
  // is printed to tell which round failed.
  for (const std::string& caFile : {std::string(), stranger_.caFile().string()}) {
    const HandshakeOutcome outcome = handshakeWithReceiver(receiver_.receiver().endpoint(), caFile, kTimeout, -1);

    // An assertion that stops the test, because the next lines dereference the failure.
    ASSERT_TRUE(outcome.failure) << caFile;
    EXPECT_EQ(outcome.failure->problem, ReachProblem::UntrustedCertificate) << outcome.failure->text;
    EXPECT_NE(outcome.failure->text.find("certificate is not trusted ("), std::string::npos) << outcome.failure->text;
  }
  EXPECT_EQ(receiver_.receiver().requestCount(), 0u);
}

TEST_F(ReceiverHandshakeTest, AClosedPortRefusesTheConnection) {
  const support::ClosedPort closed;
  const std::string url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/halvora-probe/api/v1/reports";

  const HandshakeOutcome outcome = handshakeWithReceiver(url, receiver_.caFile().string(), kTimeout, -1);

  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->problem, ReachProblem::NoConnection);
  EXPECT_EQ(outcome.failure->text, "the connection to 127.0.0.1:" + std::to_string(closed.port()) + " was refused");
}

TEST_F(ReceiverHandshakeTest, AHandshakeThatHangsEndsWhenTheInterruptionArrives) {
  const support::SilentPort silent;
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/halvora-probe/api/v1/reports";
  // The descriptor stays owned here and is only lent through get(), so it must outlive the call.
  const host::FileDescriptor interruption(::eventfd(1, EFD_CLOEXEC));  // readable from the start
  ASSERT_TRUE(interruption.isOpen());

  // With an hour as the timeout, a prompt return can only come from the interruption, not from the
  // time running out.
  const HandshakeOutcome outcome =
      handshakeWithReceiver(url, receiver_.caFile().string(), std::chrono::hours(1), interruption.get());

  EXPECT_TRUE(outcome.interrupted);
  // An interruption is no fault of the receiver, so no reason is given with it.
  EXPECT_FALSE(outcome.failure);
}

TEST_F(ReceiverHandshakeTest, ACaFileWithoutACertificateIsRefusedBeforeAnyConnection) {
  const host::PrivateDirectory directory;
  const auto notACa = directory.path() / "not-a-ca.pem";
  host::writePrivateFile(notACa, "not a certificate\n");

  // Unusable arguments throw instead of filling an outcome: a CA file that holds no certificate is
  // a runtime_error, a URL that is not https an invalid_argument.
  EXPECT_THROW(handshakeWithReceiver(receiver_.receiver().endpoint(), notACa.string(), kTimeout, -1), std::runtime_error);
  EXPECT_THROW(handshakeWithReceiver("http://127.0.0.1/", {}, kTimeout, -1), std::invalid_argument);
}

}  // namespace
}  // namespace orn::receiver
