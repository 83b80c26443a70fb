// Which channel names count as the car display's Pigeon channels.

#include "evidence/known_pigeon_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace orn::evidence {
namespace {

// A match is the whole known name, either ending there or followed directly by a dot. What comes
// after the dot is free and may be empty; a dot further on, as in "_v2.car", does not help.
TEST(KnownPigeonChannel, EachNameAloneOrWithAnInstanceSuffix) {
  for (std::string_view known : kKnownPigeonChannels) {
    SCOPED_TRACE(known);
    const std::string name(known);
    EXPECT_TRUE(isKnownPigeonChannel(name));
    EXPECT_TRUE(isKnownPigeonChannel(name + ".car2"));
    EXPECT_TRUE(isKnownPigeonChannel(name + "."));
    EXPECT_FALSE(isKnownPigeonChannel(name + "X")) << "a longer name that only shares the beginning";
    EXPECT_FALSE(isKnownPigeonChannel(name + "_v2.car"));
    EXPECT_FALSE(isKnownPigeonChannel(name.substr(0, name.size() - 1)));
  }
}

TEST(KnownPigeonChannel, NamesBeyond192BytesAreRefused) {
  const std::string known(kKnownPigeonChannels[0]);
  // The 1 taken off is the dot, so the filler brings the name to exactly 192 bytes.
  const std::string at192 = known + "." + std::string(192 - known.size() - 1, 'a');
  ASSERT_EQ(at192.size(), 192U);
  EXPECT_TRUE(isKnownPigeonChannel(at192));
  EXPECT_FALSE(isKnownPigeonChannel(at192 + "a"));
  // The limit counts UTF-8 bytes, not characters: 140 characters here, 193 bytes.
  std::string suffix = "a";
  // The suffix becomes 1 + 53 × 2 = 107 bytes in 54 characters.
  for (int letter = 0; letter < 53; ++letter) suffix += "đ";
  const std::string twoByteLetters = std::string(kKnownPigeonChannels[1]) + "." + suffix;
  ASSERT_EQ(twoByteLetters.size(), 193U);
  EXPECT_FALSE(isKnownPigeonChannel(twoByteLetters));
  // Cutting two bytes removes one whole letter; cutting at 192 would split it.
  EXPECT_TRUE(isKnownPigeonChannel(twoByteLetters.substr(0, 191)));
}

TEST(KnownPigeonChannel, OtherChannelsAreNot) {
  // Among these are a known name's beginning without its last part, one with a capital first
  // letter and one with text in front: matching is case-sensitive and starts at the first byte.
  for (const char* name : {"", "halvora/navigation", "halvora/carplay", "dev.flutter.pigeon.halvora_live_navigation_plugin.",
                           "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer",
                           "Dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData",
                           "x.dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData"}) {
    EXPECT_FALSE(isKnownPigeonChannel(name)) << name;
  }
}

}  // namespace
}  // namespace orn::evidence
