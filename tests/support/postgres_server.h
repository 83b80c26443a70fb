#pragma once
// A PostgreSQL server of the test's own, on loopback: a new cluster in a temporary folder (initdb),
// started with pg_ctl on a free port and stopped, folder and all, when it goes, even after a
// failure. Debian's binaries (the postgresql package, which scripts/setup installs) must be there:
// without them construction throws, so the test fails rather than skips. Run as root, the server
// runs as the "postgres" user, as initdb refuses root.

#include <filesystem>
#include <string>

namespace orn::support {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // postgresql://… of a new, empty database on this server.
  std::string freshDatabaseUrl();

  int port() const noexcept { return port_; }

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
};

}  // namespace orn::support
