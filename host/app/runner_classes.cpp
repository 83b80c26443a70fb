#include "app/runner_classes.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/pip_floating_manager.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_controller.h"

namespace orn::host {
namespace {

// The image that defines the host's classes: this executable, inside its bundle.
std::string executablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find the host executable: " + error.message());
  return path.string();
}

runtime::Class* registerRunnerClass(std::string_view name, runtime::Class* superclass, const std::string& image) {
  runtime::Class* registered = runtime::registerClass(name, superclass, image);
  if (registered == nullptr) throw std::logic_error("the class " + std::string(name) + " exists already");
  return registered;
}

RunnerClasses registerAll() {
  const std::string image = executablePath();
  return RunnerClasses{
      registerRunnerClass("Runner.AppDelegate", ui::responderClass(), image),
      registerRunnerClass("Runner.SceneDelegate", ui::responderClass(), image),
      registerRunnerClass("Runner.MainViewController", ui::viewControllerClass(), image),
      registerPiPFloatingManagerClass(image),
  };
}

}  // namespace

const RunnerClasses& runnerClasses() {
  static const RunnerClasses classes = registerAll();
  return classes;
}

}  // namespace orn::host
