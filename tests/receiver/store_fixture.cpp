/*
 * Gives each parameterised store test an empty place of its own, made in SetUp so that the body
 * can open a store at once, while one PostgreSQL server, started by the first test that needs it,
 * serves the rest of the suite.
 */
#include "store_fixture.h"

namespace receiver_test {

std::unique_ptr<orn::support::PostgresServer> StoreTest::postgres_;

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::string report(std::size_t size, char fill) {
  const std::string head = R"({"padding":")";
  const std::string tail = R"("})";
  // The frame takes 12 + 2 characters, so size must be at least 14; 20 gives 6 fill characters.
  return head + std::string(size - head.size() - tail.size(), fill) + tail;
}

void StoreTest::TearDownTestSuite() { postgres_.reset(); }

void StoreTest::SetUp() {
  if (GetParam() == Backend::Postgres && !postgres_) postgres_ = std::make_unique<orn::support::PostgresServer>();
  useFreshLocation();
}

void StoreTest::useFreshLocation() {
  const std::filesystem::path folder = folder_.path() / ("store" + std::to_string(++locations_));
  std::filesystem::create_directory(folder);
  location_ = {folder, GetParam() == Backend::Postgres ? postgres_->freshDatabaseUrl() : std::string()};
}

std::unique_ptr<orn::receiver::ReportStore> StoreTest::openStore(std::uint64_t sizeLimit,
                                                                 orn::receiver::StoreAccess access) const {
  return orn::receiver::openReportStore(location(), access, sizeLimit);
}

}  // namespace receiver_test
