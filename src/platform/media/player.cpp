/*
 * Exposes a player whose whole playback state is its rate: play stores 1, pause stores 0, and rate
 * reads the value back. The free functions resolve the receiver and forward to the atomic
 * accessors of Player, so no lock is needed. playerClass registers them once, and create makes an
 * instance of that class.
 */
#include "platform/media/player.h"

#include "platform/runtime/message.h"

namespace orn::media {

namespace {

using runtime::Object;
using runtime::SEL;

Player& playerOf(Object* self, SEL cmd) {
  // The cast gives null for a receiver of another class, which is then reported as not knowing the
  // selector.
  auto* player = dynamic_cast<Player*>(self);
  if (player == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *player;
}

void play(Object* self, SEL cmd) { playerOf(self, cmd).setRate(1.0F); }
void pause(Object* self, SEL cmd) { playerOf(self, cmd).setRate(0.0F); }
float rate(Object* self, SEL cmd) { return playerOf(self, cmd).rate(); }

void setPreventsDisplaySleep(Object* self, SEL cmd, bool prevents) {
  playerOf(self, cmd).setPreventsDisplaySleep(prevents);
}

bool preventsDisplaySleep(Object* self, SEL cmd) { return playerOf(self, cmd).preventsDisplaySleep(); }

}  // namespace

runtime::Class* playerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("AVPlayer", runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("play", &play, "v16@0:8");
    registered->addMethod("pause", &pause, "v16@0:8");
    registered->addMethod("rate", &rate, "f16@0:8");
    // The flag sits at offset 16, after self and the selector, and takes four bytes, hence the
    // total of 20.
    registered->addMethod("setPreventsDisplaySleepDuringVideoPlayback:", &setPreventsDisplaySleep, "v20@0:8B16");
    registered->addMethod("preventsDisplaySleepDuringVideoPlayback", &preventsDisplaySleep, "B16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<Player> Player::create() { return runtime::make<Player>(playerClass()); }

}  // namespace orn::media
