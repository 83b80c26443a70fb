/*
 * Owns one descriptor, with -1 standing for none; a move passes the number on and leaves -1
 * behind, so that a single owner closes it.
 */
#pragma once
// An open file descriptor, closed when the object goes.

#include <unistd.h>

#include <utility>

namespace orn::host {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // Without this test, moving an object onto itself would close its descriptor.
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }

  int get() const noexcept { return descriptor_; }
  bool isOpen() const noexcept { return descriptor_ >= 0; }
  void reset() noexcept {
    // The member becomes -1 before close runs, so another reset does nothing.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  }

 private:
  int descriptor_ = -1;
};

}  // namespace orn::host
