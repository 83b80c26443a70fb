/*
 * Checks the image factories through sends, using images and files that each test registers with
 * the fixture's fresh catalogue. Named images and files are separate sources: lookups by name
 * share one cached object, while loading a path gives a new object each time. Unknown or nil
 * arguments give nil, but an argument of the wrong class raises.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using testing::get;
using testing::nsString;

Object* imageNamed(Object* name) { return runtime::send<Object*(Object*)>(imageClass(), runtime::sel("imageNamed:"), name); }

// Passes nil for the bundle and the trait collection, and the cache test expects the same object
// that the short form returns.
Object* imageNamedInBundle(Object* name) {
  return runtime::send<Object*(Object*, Object*, Object*)>(
      imageClass(), runtime::sel("imageNamed:inBundle:compatibleWithTraitCollection:"), name, nullptr, nullptr);
}

Object* imageWithContentsOfFile(Object* path) {
  return runtime::send<Object*(Object*)>(imageClass(), runtime::sel("imageWithContentsOfFile:"), path);
}

class Images : public testing::FreshPhone {};

TEST_F(Images, FactoriesAnswerNilForUnknownOrNilNamesAndPaths) {
  addNamedImage("speed_limit_60", {48, 48});
  addImageFile("/var/Runner.app/camera.png", {32, 40});
  EXPECT_EQ(imageNamed(nsString("speed_limit_80").get()), nullptr);
  EXPECT_EQ(imageNamed(nullptr), nullptr);
  // A file's base name isn't a catalogue name, and in the same way the path tried next fails
  // although its last component is a registered name.
  EXPECT_EQ(imageNamedInBundle(nsString("camera").get()), nullptr);
  EXPECT_EQ(imageWithContentsOfFile(nsString("/var/Runner.app/speed_limit_60").get()), nullptr);
  EXPECT_EQ(imageWithContentsOfFile(nullptr), nullptr);
  // Nil is accepted as "no image", but an object that isn't a string is a caller error and throws.
  EXPECT_THROW(imageNamed(runtime::make<Object>(runtime::rootClass()).get()), runtime::Exception);
}

TEST_F(Images, NamedImagesAreCachedAndFilesAreReadAgain) {
  addNamedImage("speed_limit_60", {48, 48});
  addImageFile("/var/Runner.app/camera.png", {32, 40});
  Object* named = imageNamed(nsString("speed_limit_60").get());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(get<Size>(named, "size"), (Size{48, 48}));
  EXPECT_EQ(imageNamedInBundle(nsString("speed_limit_60").get()), named);

  Object* file = imageWithContentsOfFile(nsString("/var/Runner.app/camera.png").get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(get<Size>(file, "size"), (Size{32, 40}));
  EXPECT_NE(imageWithContentsOfFile(nsString("/var/Runner.app/camera.png").get()), file);

  Object* fromOtherThread = nullptr;
  // The join comes before the comparison, so the thread has finished writing the captured pointer
  // when it is read.
  std::thread([&fromOtherThread] { fromOtherThread = imageNamed(nsString("speed_limit_60").get()); }).join();
  EXPECT_EQ(fromOtherThread, named) << "factories answer on any thread";

  // Registering the name again must also displace the cached 48 × 48 image, otherwise the next
  // lookup would still answer the old size.
  addNamedImage("speed_limit_60", {64, 64});
  Object* replaced = imageNamed(nsString("speed_limit_60").get());
  EXPECT_EQ(get<Size>(replaced, "size"), (Size{64, 64}));
}

}  // namespace
}  // namespace orn::ui
