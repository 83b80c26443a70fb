/*
 * Checks which source supplies the endpoint, upload code and extra CA file: a tool override,
 * environment variables or the build settings. Each test arranges its sources, then reads the
 * result through ORNUploadSettingsInEffect or ORNReadUploadCodeFile. Overrides and variables would
 * outlive a test, so both are put back: variables when their ScopedEnvironment leaves scope, the
 * override in TearDown.
 */
#include "upload/upload_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "build_settings.h"
#include "launch/private_directory.h"

namespace {

// Sets (or, given nullopt, unsets) an environment variable for one test and restores the previous
// state after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv or unsetenv runs.
    if (const char* previous = getenv(name)) previous_ = previous;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // An empty optional means the variable did not exist before, which is different from a
    // variable that existed with an empty value; the first is unset again, the second is set back
    // to empty.
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after another object had changed it.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> previous_;
};

constexpr const char* kEnvironmentEndpoint = "https://127.0.0.1:9/halvora-probe/api/v1/reports";
constexpr const char* kEnvironmentCaFile = "/tmp/receiver-ca.pem";
constexpr const char* kFileCode = "kWk3m9Qz-_aaaaaaaaaaaaaaaaaaaaaa";

class UploadSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { ORNOverrideUploadSettings(std::nullopt); }
  orn::host::PrivateDirectory directory;
};

// The eight rows cover each combination of the three variables. An endpoint from the environment
// counts only together with a code file, and a CA file only when both are set. With endpoint and
// CA but no code, for example, all three values still come from the build.
TEST_F(UploadSettingsTest, TheEnvironmentTakesEffectOnlyWhereCodeAndTrustStayWithTheirHost) {
  const auto codeFile = directory.path() / "code";
  // The file ends in a line break that kFileCode lacks, so the rows expecting the environment's
  // code also depend on that break being removed.
  orn::host::writePrivateFile(codeFile, std::string(kFileCode) + "\n");
  // Nowhere stands for an empty CA path: neither the build's file nor the environment's is used.
  enum class From { Build, Environment, Nowhere };
  using enum From;
  const struct {
    bool endpoint;
    bool code;
    bool ca;
    From expectedEndpoint;
    From expectedCode;
    From expectedCa;
  } cases[] = {
      {false, false, false, Build, Build, Build},
      {false, false, true, Build, Build, Build},  // trust is never widened for the build's endpoint
      {false, true, false, Build, Environment, Build},
      {false, true, true, Build, Environment, Build},
      {true, false, false, Build, Build, Build},  // the build's code never goes to another host
      {true, false, true, Build, Build, Build},
      {true, true, false, Environment, Environment, Nowhere},  // the build's CA stays with its host
      {true, true, true, Environment, Environment, Environment},
  };
  for (const auto& [endpoint, code, ca, expectedEndpoint, expectedCode, expectedCa] : cases) {
    SCOPED_TRACE(std::string("endpoint ") + (endpoint ? "set" : "unset") + ", code file " + (code ? "set" : "unset") +
                 ", CA file " + (ca ? "set" : "unset"));
    const auto variable = [](bool set, std::string value) { return set ? std::optional(value) : std::nullopt; };
    // These objects live for one pass of the loop, so each row starts from the environment the
    // test was started with.
    const ScopedEnvironment endpointVariable("ORRINDEL_REPORT_ENDPOINT", variable(endpoint, kEnvironmentEndpoint));
    const ScopedEnvironment codeVariable("ORRINDEL_UPLOAD_CODE_FILE", variable(code, codeFile.string()));
    const ScopedEnvironment caVariable("ORRINDEL_CA_FILE", variable(ca, kEnvironmentCaFile));

    const ORNUploadSettings settings = ORNUploadSettingsInEffect();

    EXPECT_EQ(settings.endpoint, expectedEndpoint == Build ? orn::settings::kReportEndpoint : kEnvironmentEndpoint);
    // Compared without printing: the code is a secret.
    EXPECT_TRUE(settings.uploadCode == (expectedCode == Build ? orn::settings::kUploadCode : kFileCode));
    EXPECT_EQ(settings.extraCaFile, expectedCa == Build     ? std::string(orn::settings::kExtraCaFile)
                                    : expectedCa == Nowhere ? std::string()
                                                            : std::string(kEnvironmentCaFile));
  }
}

// The variables are unset explicitly, so values exported in the shell that runs the tests cannot
// change the result.
TEST_F(UploadSettingsTest, WithoutOverridesTheBuildSettingsApply) {
  const ScopedEnvironment endpoint("ORRINDEL_REPORT_ENDPOINT", std::nullopt);
  const ScopedEnvironment code("ORRINDEL_UPLOAD_CODE_FILE", std::nullopt);
  const ScopedEnvironment caFile("ORRINDEL_CA_FILE", std::nullopt);
  const ORNUploadSettings settings = ORNUploadSettingsInEffect();
  EXPECT_EQ(settings.endpoint, orn::settings::kReportEndpoint);
  EXPECT_EQ(settings.extraCaFile, orn::settings::kExtraCaFile);
  EXPECT_TRUE(settings.uploadCode == orn::settings::kUploadCode);
}

TEST_F(UploadSettingsTest, AToolOverrideWinsOverTheEnvironment) {
  const auto codeFile = directory.path() / "code";
  orn::host::writePrivateFile(codeFile, kFileCode);
  const ScopedEnvironment endpoint("ORRINDEL_REPORT_ENDPOINT", "https://from-the-environment.example/");
  // The code file is needed although no code is checked: without it the endpoint variable would be
  // ignored and the last expectation would see the build's endpoint.
  const ScopedEnvironment code("ORRINDEL_UPLOAD_CODE_FILE", codeFile.string());
  ORNOverrideUploadSettings(ORNUploadSettings{"https://from-the-tool.example/", std::string(32, 'c'), ""});

  EXPECT_EQ(ORNUploadSettingsInEffect().endpoint, "https://from-the-tool.example/");

  // Clearing the override uncovers the environment's endpoint again, so the override hides that
  // value without replacing it.
  ORNOverrideUploadSettings(std::nullopt);
  EXPECT_EQ(ORNUploadSettingsInEffect().endpoint, "https://from-the-environment.example/");
}

// A carriage return and line feed count as one break. Of two line feeds just the last goes,
// leaving "abc\n", and surrounding spaces stay part of the code.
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
}

// The limit is inclusive: a file of exactly kLargestUploadCodeFile bytes is read and one byte more
// gives no code at all, not a shortened one.
TEST_F(UploadSettingsTest, ACodeFileThatCannotBeReadOrIsTooLargeGivesNoCode) {
  const auto atLimit = directory.path() / "at-limit";
  orn::host::writePrivateFile(atLimit, std::string(orn::upload::kLargestUploadCodeFile, 'a'));
  const auto overLimit = directory.path() / "over-limit";
  orn::host::writePrivateFile(overLimit, std::string(orn::upload::kLargestUploadCodeFile + 1, 'a'));
  const struct {
    std::string path;
    bool read;
  } cases[] = {
      {atLimit.string(), true},
      {overLimit.string(), false},
      {"/dev/zero", false},  // endless: read no further than the limit
      {(directory.path() / "missing").string(), false},
      {directory.path().string(), false},
  };
  for (const auto& [path, read] : cases) {
    SCOPED_TRACE(path);
    const std::optional<std::string> code = ORNReadUploadCodeFile(path);
    EXPECT_EQ(code.has_value(), read);
    if (code) {
      // The full size rules out a truncated read at the limit.
      EXPECT_EQ(code->size(), orn::upload::kLargestUploadCodeFile);
    }

    // In the host, on its main thread, the same file leaves the upload without a valid code.
    const ScopedEnvironment codeVariable("ORRINDEL_UPLOAD_CODE_FILE", path);
    const ScopedEnvironment endpoint("ORRINDEL_REPORT_ENDPOINT", kEnvironmentEndpoint);
    // A code file that is named but gives nothing must leave the code empty while the
    // environment's endpoint is set.
    EXPECT_EQ(ORNUploadSettingsInEffect().uploadCode.size(), read ? orn::upload::kLargestUploadCodeFile : 0u);
  }
}

}  // namespace
