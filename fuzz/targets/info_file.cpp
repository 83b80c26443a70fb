// The bundle's Info.json reader over any file content. The input is written to Info.json in one
// folder made for the process, then read. An accepted file is a dictionary whose interpreted keys
// have their promised shapes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/bundle/info_file.h"
#include "platform/foundation/string.h"

namespace {

using orn::fuzz::require;

// A folder of its own for the process's life.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("orn-fuzz-info-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

const ScratchFolder& scratchFolder() {
  static const ScratchFolder folder;
  return folder;
}

const orn::foundation::String* textFor(const orn::foundation::Dictionary& info, std::string_view key) {
  orn::runtime::Object* value = info.objectForKey(key);
  if (value == nullptr) return nullptr;
  const auto* text = orn::foundation::valueAs<orn::foundation::String>(value);
  require(text != nullptr, "an interpreted key of an accepted file is a text");
  return text;
}

void checkIdentifier(const orn::foundation::Dictionary& info) {
  const auto* identifier = textFor(info, "CFBundleIdentifier");
  if (identifier == nullptr) return;
  const std::string& text = identifier->utf8();
  require(!text.empty() && text.size() <= 255 &&
              text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                  std::string::npos,
          "an accepted identifier is reverse-DNS text of 1 to 255 characters");
}

void checkVersion(const orn::foundation::Dictionary& info, std::string_view key) {
  const auto* version = textFor(info, key);
  // 64 characters of at most four UTF-8 bytes each.
  require(version == nullptr || version->utf8().size() <= 64 * 4, "an accepted version is at most 64 characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& folder = scratchFolder().path();
  {
    std::ofstream file(folder / orn::bundle::kInfoFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto info = orn::bundle::readInfoFile(folder);
  if (!info) return 0;
  require(size <= orn::bundle::kMaxInfoFileBytes, "an accepted file fits its bound");
  checkIdentifier(*info);
  checkVersion(*info, "CFBundleShortVersionString");
  checkVersion(*info, "CFBundleVersion");
  return 0;
}
