#include "store_fixture.h"

namespace receiver_test {

std::unique_ptr<orn::support::PostgresServer> StoreTest::postgres_;

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::string report(std::size_t size, char fill) {
  const std::string head = R"({"padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), fill) + tail;
}

void StoreTest::TearDownTestSuite() { postgres_.reset(); }

void StoreTest::SetUp() {
  if (GetParam() != Backend::Postgres) return;
  if (!postgres_) postgres_ = std::make_unique<orn::support::PostgresServer>();
  databaseUrl_ = postgres_->freshDatabaseUrl();
}

orn::receiver::StoreLocation StoreTest::location() const { return {folder_.path(), databaseUrl_}; }

std::unique_ptr<orn::receiver::ReportStore> StoreTest::openStore(std::uint64_t sizeLimit,
                                                                 orn::receiver::StoreAccess access) const {
  return orn::receiver::openReportStore(location(), access, sizeLimit);
}

}  // namespace receiver_test
