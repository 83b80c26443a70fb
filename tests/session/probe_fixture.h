#pragma once
// A fresh virtual phone showing the host's window, with the probe idle and no report held.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "session/probe.h"
#include "upload/report_upload.h"

namespace orn::session::testing {

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    ui::resetForTesting();
    scene_ = runtime::make<ui::WindowScene>();
    ui::Application::shared().connectScene(scene_);
    window_ = runtime::make<ui::Window>();
    window_->setWindowScene(scene_.get());
    window_->setSafeAreaInsets({47, 0, 34, 0});
    root_ = runtime::make<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    ui::Application::shared().becomeActive();
    // As at the host's start-up: the probe installs once per process.
    static const bool installed = [] {
      ORNProbe::shared().install();
      return true;
    }();
    (void)installed;
    settle();
  }

  void TearDown() override { settle(); }

  // Ends whatever an earlier test left: a running measurement, an encoding, a held report.
  void settle() {
    probe().stop("test-reset");
    dispatch::runUntil([] { return !ORNProbe::shared().saving(); }, 10.0);
    ORNReportUpload::shared().discard();
    ui::tester::chooseAlertAction("Đóng");
    dispatch::runUntilIdle(5.0);
  }

  static ORNProbe& probe() { return ORNProbe::shared(); }

  // Seconds of virtual time, running everything that falls due.
  static void runFor(double seconds) { ASSERT_TRUE(dispatch::runFor(seconds)); }

  static std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const auto& record : probe().events()) names.push_back(record["event"].get<std::string>());
    return names;
  }

  std::shared_ptr<ui::WindowScene> scene_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

}  // namespace orn::session::testing
