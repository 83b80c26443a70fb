#include "upload/upload_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "build_settings.h"
#include "launch/private_directory.h"

namespace {

// Sets an environment variable for one test and restores the previous state after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = getenv(name)) previous_ = previous;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class UploadSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { ORNOverrideUploadSettings(std::nullopt); }
  orn::host::PrivateDirectory directory;
};

TEST_F(UploadSettingsTest, TheEnvironmentOfTheHostProcessPointsUploadsElsewhere) {
  const auto codeFile = directory.path() / "code";
  orn::host::writePrivateFile(codeFile, "kWk3m9Qz-_aaaaaaaaaaaaaaaaaaaaaa\n");
  const ScopedEnvironment endpoint("ORRINDEL_REPORT_ENDPOINT", "https://127.0.0.1:9/halvora-probe/api/v1/reports");
  const ScopedEnvironment caFile("ORRINDEL_CA_FILE", "/tmp/receiver-ca.pem");
  const ScopedEnvironment code("ORRINDEL_UPLOAD_CODE_FILE", codeFile.string());

  const ORNUploadSettings settings = ORNUploadSettingsInEffect();

  EXPECT_EQ(settings.endpoint, "https://127.0.0.1:9/halvora-probe/api/v1/reports");
  EXPECT_EQ(settings.extraCaFile, "/tmp/receiver-ca.pem");
  EXPECT_TRUE(settings.uploadCode == "kWk3m9Qz-_aaaaaaaaaaaaaaaaaaaaaa");  // the code is never printed
}

TEST_F(UploadSettingsTest, AnUnreadableCodeFileGivesNoCode) {
  const ScopedEnvironment code("ORRINDEL_UPLOAD_CODE_FILE", (directory.path() / "missing").string());
  EXPECT_TRUE(ORNUploadSettingsInEffect().uploadCode.empty());
}

TEST_F(UploadSettingsTest, WithoutOverridesTheBuildSettingsApply) {
  const ORNUploadSettings settings = ORNUploadSettingsInEffect();
  EXPECT_EQ(settings.endpoint, orn::settings::kReportEndpoint);
  EXPECT_EQ(settings.extraCaFile, orn::settings::kExtraCaFile);
  EXPECT_TRUE(settings.uploadCode == orn::settings::kUploadCode);
}

TEST_F(UploadSettingsTest, AToolOverrideWinsOverTheEnvironment) {
  const ScopedEnvironment endpoint("ORRINDEL_REPORT_ENDPOINT", "https://from-the-environment.example/");
  ORNOverrideUploadSettings(ORNUploadSettings{"https://from-the-tool.example/", std::string(32, 'c'), ""});

  EXPECT_EQ(ORNUploadSettingsInEffect().endpoint, "https://from-the-tool.example/");

  ORNOverrideUploadSettings(std::nullopt);
  EXPECT_EQ(ORNUploadSettingsInEffect().endpoint, "https://from-the-environment.example/");
}

TEST_F(UploadSettingsTest, ACodeFileLosesOnlyItsFinalLineBreak) {
  const struct {
    const char* contents;
    const char* code;
  } cases[] = {{"abc", "abc"}, {"abc\n", "abc"}, {"abc\r\n", "abc"}, {"abc\n\n", "abc\n"}, {" abc ", " abc "}};
  const auto file = directory.path() / "code";
  for (const auto& [contents, code] : cases) {
    orn::host::writePrivateFile(file, contents);
    EXPECT_EQ(ORNReadUploadCodeFile(file.string()), std::optional<std::string>(code));
  }
  EXPECT_EQ(ORNReadUploadCodeFile((directory.path() / "missing").string()), std::nullopt);
}

}  // namespace
