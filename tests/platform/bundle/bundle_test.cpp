#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "launch/private_directory.h"
#include "platform/bundle/bundle.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace orn::bundle {
namespace {

using runtime::Object;
using runtime::sel;
using runtime::send;

std::optional<std::string> textOf(Object* object) {
  const auto* string = foundation::valueAs<foundation::String>(object);
  return string ? std::optional<std::string>(string->utf8()) : std::nullopt;
}

Object* mainBundleBySend() { return send<Object*()>(bundleClass(), sel("mainBundle")); }

std::optional<std::string> infoValue(Object* bundle, const char* key) {
  const auto keyString = runtime::make<foundation::String>(key);
  return textOf(send<Object*(Object*)>(bundle, sel("objectForInfoDictionaryKey:"), keyString.get()));
}

class MainBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = directory_.path() / "Runner.app";
    std::filesystem::create_directory(folder_);
    setMainBundleFolderForTesting(folder_);
  }
  void TearDown() override { setMainBundleFolderForTesting(std::nullopt); }

  void writeInfo(const std::string& contents) { std::ofstream(folder_ / "Info.json", std::ios::binary) << contents; }

  orn::host::PrivateDirectory directory_;
  std::filesystem::path folder_;
};

TEST_F(MainBundle, ReadsIdentifierVersionsAndPathFromTheExecutablesFolder) {
  writeInfo(R"({"CFBundleIdentifier": "vn.halvora.app", "CFBundleShortVersionString": "4.2.1",
                "CFBundleVersion": "4210", "CFBundleName": "Halvora"})");
  Object* bundle = mainBundleBySend();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle, mainBundleBySend()) << "the main bundle is one object";
  EXPECT_EQ(textOf(send<Object*()>(bundle, sel("bundleIdentifier"))), "vn.halvora.app");
  EXPECT_EQ(textOf(send<Object*()>(bundle, sel("bundlePath"))), folder_.string());
  EXPECT_EQ(infoValue(bundle, "CFBundleShortVersionString"), "4.2.1");
  EXPECT_EQ(infoValue(bundle, "CFBundleVersion"), "4210");
  EXPECT_EQ(infoValue(bundle, "CFBundleName"), "Halvora");
  EXPECT_EQ(infoValue(bundle, "NSMissingKey"), std::nullopt);
  auto* info = foundation::valueAs<foundation::Dictionary>(send<Object*()>(bundle, sel("infoDictionary")));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->count(), 4u);
  EXPECT_EQ(mainBundleIdentifier(), "vn.halvora.app");
}

TEST_F(MainBundle, ValidInfoWithoutIdentifierKeepsItsOtherKeys) {
  writeInfo(R"({"CFBundleShortVersionString": "1.0"})");
  Object* bundle = mainBundleBySend();
  EXPECT_EQ(send<Object*()>(bundle, sel("bundleIdentifier")), nullptr);
  EXPECT_EQ(infoValue(bundle, "CFBundleShortVersionString"), "1.0");
  EXPECT_EQ(mainBundleIdentifier(), std::nullopt);
}

TEST_F(MainBundle, MissingInfoLeavesABundleWithItsPathAndNoIdentifier) {
  Object* bundle = mainBundleBySend();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(textOf(send<Object*()>(bundle, sel("bundlePath"))), folder_.string());
  EXPECT_EQ(send<Object*()>(bundle, sel("bundleIdentifier")), nullptr);
  auto* info = foundation::valueAs<foundation::Dictionary>(send<Object*()>(bundle, sel("infoDictionary")));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->count(), 0u);
}

TEST_F(MainBundle, MalformedInfoIsIgnoredWhole) {
  const std::string oversized =
      R"({"CFBundleIdentifier": "vn.halvora.app", "padding": ")" + std::string(64 * 1024, 'x') + R"("})";
  const std::string cases[] = {
      R"({"CFBundleIdentifier": "vn.halvora.app")",                             // truncated
      R"({"CFBundleIdentifier": "vn.halvora.app"} trailing)",                   // text after the value
      R"({"CFBundleIdentifier": "a.b", "CFBundleIdentifier": "vn.halvora.app"})",  // repeated key
      R"(["CFBundleIdentifier", "vn.halvora.app"])",                            // not an object
      R"({"CFBundleIdentifier": "vn.halvora.app", "CFBundleVersion": 4210})",   // version not a string
      R"({"CFBundleIdentifier": "vn.halvora.app", "CFBundleShortVersionString": null})",
      R"({"CFBundleIdentifier": "vn halvora app"})",                            // not an identifier
      R"({"CFBundleIdentifier": ""})",
      R"({"CFBundleIdentifier": 7})",
      oversized,
  };
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents.substr(0, 80));
    writeInfo(contents);
    setMainBundleFolderForTesting(folder_);
    Object* bundle = mainBundleBySend();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(send<Object*()>(bundle, sel("bundleIdentifier")), nullptr);
    EXPECT_EQ(infoValue(bundle, "CFBundleIdentifier"), std::nullopt);
    EXPECT_EQ(textOf(send<Object*()>(bundle, sel("bundlePath"))), folder_.string());
  }
}

TEST(MainBundleOfTheProcess, IsTheExecutablesFolderWhichHasNoInfoFile) {
  setMainBundleFolderForTesting(std::nullopt);
  const auto bundle = mainBundle();
  EXPECT_EQ(bundle->path()->utf8(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_EQ(mainBundleIdentifier(), std::nullopt);
  EXPECT_EQ(runtime::lookUpClass("NSBundle"), bundleClass());
}

}  // namespace
}  // namespace orn::bundle
