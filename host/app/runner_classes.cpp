/*
 * Registers the host's classes with the runtime once and keeps them for the life of the process.
 * The first runnerClasses() call resolves the executable's path and hands it to each registration;
 * later calls return the same struct. A name that is taken or a path that cannot be read ends in
 * an exception.
 */
#include "app/runner_classes.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/pip_floating_manager.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_controller.h"

namespace orn::host {
namespace {

runtime::Class* registerRunnerClass(std::string_view name, runtime::Class* superclass, const std::string& image) {
  runtime::Class* registered = runtime::registerClass(name, superclass, image);
  if (registered == nullptr) throw std::logic_error("the class " + std::string(name) + " exists already");
  return registered;
}

// The initializers are positional and the first four fields share one type, so their order must
// follow the struct's. Nothing called here may call runnerClasses(), whose static is still being
// initialized.
RunnerClasses registerAll() {
  const std::string& image = hostImagePath();
  return RunnerClasses{
      registerRunnerClass("Runner.AppDelegate", ui::responderClass(), image),
      registerRunnerClass("Runner.SceneDelegate", ui::responderClass(), image),
      registerRunnerClass("Runner.MainViewController", ui::viewControllerClass(), image),
      registerPiPFloatingManagerClass(image),
      registerLocationEngineClasses(image),
      registerWarningAlertViewClasses(image),
  };
}

}  // namespace

const std::string& hostImagePath() {
  // An exception leaves the static uninitialized, so a later call tries again.
  static const std::string path = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find the host executable: " + error.message());
    return executable.string();
  }();
  return path;
}

const RunnerClasses& runnerClasses() {
  static const RunnerClasses classes = registerAll();
  return classes;
}

}  // namespace orn::host
