// The receiver's kept TLS identity: made once and found again, renewed whole before it expires,
// and refused, naming the file, when what is kept cannot serve.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "launch/private_directory.h"
#include "receiver/kept_identity.h"

namespace {

using orn::receiver::DamagedIdentity;
using orn::receiver::KeptIdentity;
using orn::receiver::keptServerIdentity;
using orn::receiver::ThrowawayCa;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

class KeptIdentityTest : public ::testing::Test {
 protected:
  const std::filesystem::path& data() const { return folder_.path(); }
  std::filesystem::path tls() const { return data() / "tls"; }

 private:
  orn::host::PrivateDirectory folder_;
};

TEST_F(KeptIdentityTest, IsMadeOnceAndFoundAgainWithNothingLeftBeside) {
  const KeptIdentity made = keptServerIdentity(data());
  const std::string certificate = readFile(made.identity.certificateFile);

  const KeptIdentity found = keptServerIdentity(data());

  EXPECT_TRUE(made.madeNow);
  EXPECT_FALSE(found.madeNow);
  EXPECT_EQ(found.identity.certificateFile, tls() / "receiver-server.pem");
  EXPECT_EQ(readFile(found.identity.certificateFile), certificate);
  EXPECT_EQ(std::filesystem::status(tls()).permissions(), std::filesystem::perms::owner_all);
  for (const auto& entry : std::filesystem::directory_iterator(data())) EXPECT_EQ(entry.path(), tls());
}

// An identity about to expire is replaced by a new one, all three files together, whatever an
// interrupted making left beside it.
TEST_F(KeptIdentityTest, OneAboutToExpireIsMadeAnewWhole) {
  std::filesystem::create_directory(tls());
  const ThrowawayCa expiring(tls(), "receiver", std::chrono::hours(1));
  const std::string oldCertificate = readFile(expiring.issueServerIdentity().certificateFile);
  const std::string oldCa = readFile(expiring.certificateFile());
  std::filesystem::create_directory(data() / "tls.making");
  std::ofstream(data() / "tls.making" / "receiver-ca.pem") << "left by an interrupted start";

  const KeptIdentity renewed = keptServerIdentity(data());

  EXPECT_TRUE(renewed.madeNow);
  EXPECT_NE(readFile(renewed.identity.certificateFile), oldCertificate);
  EXPECT_NE(readFile(renewed.caFile), oldCa);
  EXPECT_FALSE(keptServerIdentity(data()).madeNow) << "the new files do not serve together";
  EXPECT_FALSE(std::filesystem::exists(data() / "tls.making"));
}

TEST_F(KeptIdentityTest, OneThatCannotServeIsRefusedNamingTheFile) {
  const orn::host::PrivateDirectory elsewhere;
  const ThrowawayCa stranger(elsewhere.path(), "stranger");
  const auto strangerIdentity = stranger.issueServerIdentity();
  const auto put = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  };
  const struct {
    const char* damage;
    std::function<void(const std::filesystem::path& tls)> make;
    const char* file;
    const char* says;
  } cases[] = {
      {"a key cut short",
       [](const auto& tls) { std::filesystem::resize_file(tls / "receiver-server-key.pem", 40); },
       "receiver-server-key.pem", "holds no PEM private key"},
      {"a certificate missing", [](const auto& tls) { std::filesystem::remove(tls / "receiver-server.pem"); },
       "receiver-server.pem", "is missing"},
      {"a CA that is not PEM", [](const auto& tls) { std::ofstream(tls / "receiver-ca.pem") << "garbage"; },
       "receiver-ca.pem", "holds no PEM certificate"},
      {"another certificate's key",
       [&](const auto& tls) { put(strangerIdentity.privateKeyFile, tls / "receiver-server-key.pem"); },
       "receiver-server-key.pem", "is not the key of"},
      {"another CA", [&](const auto& tls) { put(stranger.certificateFile(), tls / "receiver-ca.pem"); },
       "receiver-server.pem", "was not issued by"},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.damage);
    std::filesystem::remove_all(tls());
    keptServerIdentity(data());
    damaged.make(tls());
    try {
      keptServerIdentity(data());
      ADD_FAILURE() << "used as it is";
    } catch (const DamagedIdentity& refused) {
      const std::string message = refused.what();
      EXPECT_NE(message.find((tls() / damaged.file).string() + " " + damaged.says), std::string::npos) << message;
      EXPECT_NE(message.find("remove the folder " + tls().string()), std::string::npos) << message;
    }
  }
}

}  // namespace
