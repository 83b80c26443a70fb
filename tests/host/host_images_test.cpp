// The host's images and its junction video, in this process on the virtual clock: the image
// factories' requests and the video's controller, seen through the runtime as the probe sees them.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/host_images.h"
#include "app/junction_video.h"
#include "platform/bundle/bundle.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/image.h"

namespace orn::host::images_test {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// Checks which image factories the host calls, with what names and at what pace, and how the
// video's player is reached. Hooks on the image class's factory methods call the original, then
// append a FactoryCall to a shared list under a mutex; the tests read copies of that list. The
// hooks go in once per process, so each image test starts by refilling the catalogue and emptying
// the list. The junction video test needs none of this and follows getters from the controller.
struct FactoryCall {
  std::string selector;
  std::string name;
  // Kept for comparing addresses and not retained; null for the two factories that take no bundle.
  Object* bundle;
  // Whether the factory returned an image or null.
  bool answered;
};

// Guards seenCalls. The saved implementations below are written while the hooks are installed and
// afterwards just read.
std::mutex seenMutex;
std::vector<FactoryCall> seenCalls;
runtime::IMP savedNamed = nullptr;
runtime::IMP savedNamedInBundle = nullptr;
runtime::IMP savedFile = nullptr;

std::string textOf(Object* object) {
  const auto* text = foundation::valueAs<foundation::String>(object);
  // Anything that is not a string is recorded as an empty name, so a wrong argument shows up as a
  // failed comparison.
  return text != nullptr ? text->utf8() : std::string();
}

// Needs the factory's result, so it runs after the original call and the list is in order of
// completion. The lock is taken here and not around the factory itself.
void note(SEL cmd, Object* name, Object* bundle, Object* image) {
  std::lock_guard lock(seenMutex);
  seenCalls.push_back({std::string(cmd->name()), textOf(name), bundle, image != nullptr});
}

Object* observedNamed(Object* self, SEL cmd, Object* name) {
  Object* image = runtime::callImp<Object*(Object*)>(savedNamed, self, cmd, name);
  note(cmd, name, nullptr, image);
  return image;
}
// The trait collection is passed on but not recorded.
Object* observedNamedInBundle(Object* self, SEL cmd, Object* name, Object* bundle, Object* traits) {
  Object* image = runtime::callImp<Object*(Object*, Object*, Object*)>(savedNamedInBundle, self, cmd, name, bundle, traits);
  note(cmd, name, bundle, image);
  return image;
}
Object* observedFile(Object* self, SEL cmd, Object* path) {
  Object* image = runtime::callImp<Object*(Object*)>(savedFile, self, cmd, path);
  note(cmd, path, nullptr, image);
  return image;
}

void interceptOnce() {
  // A static initialiser runs once per process, while SetUp calls this before each test. The chain
  // stops at the first hook that fails, and the assertion then reports it.
  static const bool installed = [] {
    // Factories are class methods, so they are found on the metaclass; a hook on the class itself
    // would concern instance methods.
    runtime::Class* factories = ui::imageClass()->metaclass();
    return runtime::hookMessage(factories, sel("imageNamed:"), runtime::imp(&observedNamed), &savedNamed) &&
           runtime::hookMessage(factories, sel("imageNamed:inBundle:compatibleWithTraitCollection:"),
                                runtime::imp(&observedNamedInBundle), &savedNamedInBundle) &&
           runtime::hookMessage(factories, sel("imageWithContentsOfFile:"), runtime::imp(&observedFile), &savedFile);
  }();
  ASSERT_TRUE(installed);
}

std::vector<FactoryCall> calls() {
  // Returns a copy, so that a test can index it without holding the lock.
  std::lock_guard lock(seenMutex);
  return seenCalls;
}

class HostImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    interceptOnce();
    // Images left by an earlier test go before the host's are added. The list is emptied last, so
    // nothing asked for during set-up counts.
    ui::clearImagesForTesting();
    addHostImages();
    std::lock_guard lock(seenMutex);
    seenCalls.clear();
  }
  void TearDown() override {
    ui::clearImagesForTesting();
    dispatch::resetForTesting();
  }

  // The n-th image takes the names in turn, with its number in place of "{n}".
  static HostImages::NameMaker inTurn(std::vector<std::string> names) {
    return [names = std::move(names)](std::uint64_t number) {
      // Numbers start at 1: with four names, number 4 takes the last and number 5 the first again.
      std::string name = names[(number - 1) % names.size()];
      // The mark is three characters long and the first one is replaced, so "poi_{n}" with number
      // 7 becomes "poi_7".
      if (const auto mark = name.find("{n}"); mark != std::string::npos) name.replace(mark, 3, std::to_string(number));
      return name;
    };
  }

  HostImages images;
};

TEST_F(HostImagesTest, AskTheFactoriesThroughTheRuntimeForTheAssetsOfTheCatalogue) {
  // Without a rate the requests are made before make returns: the calls are read below without the
  // clock being run.
  images.make(inTurn({"ic_camera", "biển báo 60", "icon camera", "no_such_icon"}), HostImages::Source::Asset, 4, std::nullopt);
  images.make(inTurn({"sign_60"}), HostImages::Source::BundleAsset, 1, std::nullopt);
  images.make(inTurn({"icons/ic_camera@2x.png", "icons/missing.png"}), HostImages::Source::File, 2, std::nullopt);

  const std::vector<FactoryCall> seen = calls();
  // Four assets, one bundle asset and two files, in the order they were asked for. The size is
  // asserted first because the lines below index up to 6.
  ASSERT_EQ(seen.size(), 7U);
  const std::vector<std::string> named{seen[0].name, seen[1].name, seen[2].name, seen[3].name};
  EXPECT_EQ(named, (std::vector<std::string>{"ic_camera", "biển báo 60", "icon camera", "no_such_icon"}));
  for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(seen[index].selector, "imageNamed:");
  EXPECT_EQ(seen[3].answered, false);
  EXPECT_EQ(seen[4].selector, "imageNamed:inBundle:compatibleWithTraitCollection:");
  EXPECT_EQ(seen[4].bundle, bundle::mainBundle().get());
  const std::string bundlePath = bundle::mainBundle()->path()->utf8();
  EXPECT_EQ(seen[5].selector, "imageWithContentsOfFile:");
  // The maker gives a path relative to the bundle, and the factory receives the full one.
  EXPECT_EQ(seen[5].name, bundlePath + "/icons/ic_camera@2x.png");
  EXPECT_TRUE(seen[5].answered);
  EXPECT_FALSE(seen[6].answered);
  // Three of the four assets, the bundle asset and one file are found, which makes 5;
  // "no_such_icon" and "icons/missing.png" are the 2 missing.
  EXPECT_EQ(images.made(), 5U);
  EXPECT_EQ(images.missing(), 2U);
}

TEST_F(HostImagesTest, MoreNamesThanTheProbeTagsComeAtTheirPace) {
  images.make(inTurn({"poi_{n}"}), HostImages::Source::Asset, kPointOfInterestIcons, 100);
  EXPECT_TRUE(calls().empty()) << "the first one interval from now";
  ASSERT_TRUE(dispatch::runFor(1));
  // At 100 a second the first comes at 0.01 s and the hundredth at 1 s.
  EXPECT_EQ(calls().size(), 100U);
  ASSERT_TRUE(dispatch::runFor(10));
  const std::vector<FactoryCall> seen = calls();
  // The further ten seconds leave room for 1000 more requests, so this also shows that they stop
  // at the number asked for.
  ASSERT_EQ(seen.size(), kPointOfInterestIcons);
  EXPECT_EQ(seen.front().name, "poi_1");
  EXPECT_EQ(seen.back().name, "poi_" + std::to_string(kPointOfInterestIcons));
  EXPECT_EQ(images.made(), kPointOfInterestIcons);
  // No name may be missing, so the catalogue must hold an icon for every number from 1 to the
  // last.
  EXPECT_EQ(images.missing(), 0U);
}

TEST(JunctionVideoTest, ItsPlayerIsReachedFromItsControllersPlayerLayer) {
  const JunctionVideo video;
  ASSERT_NE(video.controller(), nullptr);
  // Objects returned by the getters may be autoreleased, so a scope has to be open around the
  // sends.
  runtime::AutoreleaseScope scope;
  Object* playerLayer = send<Object*()>(video.controller().get(), sel("playerLayer"));
  // Identity matters here: the getters must lead to the very layer and player the video holds, not
  // to equal ones.
  EXPECT_EQ(playerLayer, video.playerLayer().get());
  EXPECT_EQ(send<Object*()>(playerLayer, sel("player")), video.player().get());
  EXPECT_EQ(runtime::className(video.player().get()), "AVPlayer");
  EXPECT_EQ(send<Object*()>(video.controller().get(), sel("contentSource")), nullptr);
}

}  // namespace
}  // namespace orn::host::images_test
