// Image headers as the phone shows them: each loaded image's Mach-O view, built once and kept for
// the life of the process, since callers hold on to the bytes.
#include "platform/kernel/loader.h"

#include "common/never_destroyed.h"
#include "platform/kernel/mach_view.h"
#include "platform/kernel/overridable.h"

#include <link.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orn::kernel {
namespace {

Overridable<ImageHeaderReader>& headerOverride() {
  static orn::NeverDestroyed<Overridable<ImageHeaderReader>> figure;
  return *figure;
}

// Where the image's ELF header is mapped: the segment that loads file offset 0 starts with it.
std::optional<std::uintptr_t> headerAddress(const dl_phdr_info& image) {
  for (ElfW(Half) i = 0; i < image.dlpi_phnum; ++i) {
    const auto& segment = image.dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
      return image.dlpi_addr + segment.p_vaddr;
    }
  }
  return std::nullopt;
}

// The loaded image found at an address, valid only while the loader's lock is held.
struct LoadedImage {
  const dl_phdr_info& info;
  bool isMainProgram;
  // How many times an image has been unloaded in this process; nullopt when the loader does not
  // say.
  std::optional<unsigned long long> unloads;
};

// Calls `visit` with the loaded image whose header is at `loadAddress`, while the loader's lock
// keeps that image from being unloaded.
template <typename Visit>
void visitImageAt(std::uintptr_t loadAddress, Visit&& visit) {
  struct Search {
    std::uintptr_t loadAddress;
    Visit& visit;
    bool visitedMainProgram = false;
  } search{loadAddress, visit};
  dl_iterate_phdr(
      [](dl_phdr_info* image, std::size_t size, void* data) {
        auto& state = *static_cast<Search*>(data);
        // The loader visits the main program first.
        const bool isMainProgram = !state.visitedMainProgram;
        state.visitedMainProgram = true;
        if (headerAddress(*image) != state.loadAddress) {
          return 0;
        }
        std::optional<unsigned long long> unloads;
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof image->dlpi_subs) {
          unloads = image->dlpi_subs;
        }
        state.visit(LoadedImage{*image, isMainProgram, unloads});
        return 1;
      },
      &search);
}

// Every view handed out, by header address. A view is confirmed for the image at its address as
// of an unload count: while no image has been unloaded since, the image there is the same one.
// After an unload the view is built again and compared, so that another image loaded at the same
// address gets its own view. Views are never freed or moved, as callers keep spans into them.
class ViewCache {
 public:
  std::span<const std::uint8_t> viewOf(std::uintptr_t address, const LoadedImage& image) {
    std::lock_guard lock(mutex_);
    const auto known = byAddress_.find(address);
    if (known != byAddress_.end() && image.unloads && known->second.confirmedAt == image.unloads) {
      return *known->second.view;
    }
    auto built = presentAsMachO(image.info, address, image.isMainProgram);
    if (!built) {
      return {};
    }
    if (known != byAddress_.end() && *known->second.view == *built) {
      known->second.confirmedAt = image.unloads;
      return *known->second.view;
    }
    const auto& kept = views_.emplace_back(std::move(*built));
    byAddress_.insert_or_assign(address, Entry{&kept, image.unloads});
    return kept;
  }

 private:
  struct Entry {
    const std::vector<std::uint8_t>* view;
    std::optional<unsigned long long> confirmedAt;
  };

  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> views_;  // elements stay in place as it grows
  std::unordered_map<std::uintptr_t, Entry> byAddress_;
};

ViewCache& viewCache() {
  static ViewCache* const cache = std::make_unique<ViewCache>().release();  // outlives every static user
  return *cache;
}

std::optional<std::span<const std::uint8_t>> presentedHeader(std::uintptr_t loadAddress) {
  std::optional<std::span<const std::uint8_t>> header;
  visitImageAt(loadAddress, [&](const LoadedImage& image) {
    const auto view = viewCache().viewOf(loadAddress, image);
    if (!view.empty()) {
      header = view;
    }
  });
  return header;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> imageHeader(std::uintptr_t loadAddress) {
  if (const auto reader = headerOverride().overridden()) {
    return (*reader)(loadAddress);
  }
  return presentedHeader(loadAddress);
}

void overrideImageHeaderReader(ImageHeaderReader reader) {
  if (!reader) {
    resetImageHeaderReader();
    return;
  }
  headerOverride().set(std::move(reader));
}

void resetImageHeaderReader() { headerOverride().reset(); }

}  // namespace orn::kernel
