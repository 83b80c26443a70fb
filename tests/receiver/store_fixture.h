#pragma once
// Report stores of both kinds for one test: SQLite in a private folder, or a fresh database on a
// PostgreSQL server that the test suite starts on loopback (and stops, even after a failure).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launch/private_directory.h"
#include "receiver/report_store.h"
#include "support/postgres_server.h"

namespace receiver_test {

enum class Backend { Sqlite, Postgres };

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// A JSON report of exactly `size` bytes, made different from another of the same size by `fill`.
std::string report(std::size_t size, char fill = 'x');

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  static void TearDownTestSuite();
  void SetUp() override;

  // Where this test's store lives: the same for every store opened by the test, until
  // useFreshLocation() moves on to a new, empty one.
  orn::receiver::StoreLocation location() const { return location_; }
  void useFreshLocation();
  std::unique_ptr<orn::receiver::ReportStore> openStore(std::uint64_t sizeLimit = orn::receiver::kNoSizeLimit,
                                                        orn::receiver::StoreAccess access = orn::receiver::StoreAccess::ReadWrite) const;
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  static std::unique_ptr<orn::support::PostgresServer> postgres_;
  orn::host::PrivateDirectory folder_;
  orn::receiver::StoreLocation location_;
  int locations_ = 0;
};

}  // namespace receiver_test
