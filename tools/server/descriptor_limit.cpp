/*
 * Raises the process's soft file descriptor limit to cover a number of connections plus a fixed
 * reserve, and throws when that cannot be done.
 */
#include "server/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orn::server {
namespace {

// Room for what the process holds besides connections: the store, logs, the workers' files.
constexpr rlim_t kOtherDescriptors = 256;

}  // namespace

void raiseDescriptorLimitFor(std::size_t connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    throw std::runtime_error(std::string("cannot read the descriptor limit: ") + std::strerror(errno));
  }
  // For 1000 connections this asks for 1256 descriptors.
  const rlim_t needed = static_cast<rlim_t>(connections) + kOtherDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= needed) return;
  if (limit.rlim_cur == RLIM_INFINITY) return;
  // Checked beforehand so that the error can name both figures and the remedies.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
    throw std::runtime_error(std::to_string(connections) + " connections need " + std::to_string(needed) +
                             " file descriptors; the hard limit is " + std::to_string(limit.rlim_max) +
                             " (lower --max-connections, or raise LimitNOFILE / ulimit -Hn)");
  }
  // Only the soft limit changes; the hard limit is passed back as it was read.
  limit.rlim_cur = needed;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    throw std::runtime_error("cannot raise the descriptor limit to " + std::to_string(needed) + ": " +
                             std::strerror(errno));
  }
}

}  // namespace orn::server
