// The report stores, SQLite and PostgreSQL alike: each report kept once under its identifier,
// the size limit, reports that outlive the store object, and stores racing on one report.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/crypto/sha256.h"
#include "store_fixture.h"
#include "support/closed_port.h"
#include "support/silent_port.h"

namespace receiver_test::store_test {
namespace {

using orn::receiver::ReportToStore;
using orn::receiver::StoreAccess;
using orn::receiver::StoreFailure;
using orn::receiver::StoreOutcome;
using orn::receiver::StoreVerdict;

constexpr const char* kId = "6a1f0b7e-2c4d-4e8f-9a0b-1c2d3e4f5a6b";
constexpr const char* kOtherId = "0e9b3c4d-5b0e-4c1d-9f3a-7a1f8d2c4b6e";

struct Offered {
  std::string id;
  std::string body;
  std::string digest = orn::crypto::sha256Hex(body);
  ReportToStore toStore(std::function<bool()> confirm = {}) const { return {id, digest, body, std::move(confirm)}; }
};

using ReportStoreTest = StoreTest;

TEST_P(ReportStoreTest, KeepsANewReportAndGivesItBackByteForByte) {
  const auto store = openStore();
  const Offered offered{kId, report(6 * 1024 * 1024) + std::string("\0\xff", 2)};
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);

  const StoreOutcome outcome = store->keep(offered.toStore());

  EXPECT_EQ(outcome.verdict, StoreVerdict::Stored);
  EXPECT_EQ(outcome.sha256, offered.digest);
  EXPECT_EQ(outcome.bytes, offered.body.size());
  const auto kept = store->read(kId);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reportId, kId);
  EXPECT_EQ(kept->sha256, offered.digest);
  EXPECT_EQ(kept->bytes, offered.body.size());
  EXPECT_TRUE(kept->body == offered.body) << "the body changed on its way through the store";
  EXPECT_GE(kept->receivedAt, before);
  EXPECT_LE(kept->receivedAt, std::chrono::system_clock::now());
  EXPECT_FALSE(store->read(kOtherId));
  EXPECT_EQ(store->bytesKept(), offered.body.size());
}

TEST_P(ReportStoreTest, AnIdentifierIsKeptOnceWhateverComesUnderItLater) {
  const auto store = openStore();
  const Offered first{kId, report(100, 'a')};
  const Offered other{kId, report(120, 'b')};
  ASSERT_EQ(store->keep(first.toStore()).verdict, StoreVerdict::Stored);

  const StoreOutcome again = store->keep(first.toStore());
  const StoreOutcome different = store->keep(other.toStore());

  EXPECT_EQ(again.verdict, StoreVerdict::AlreadyStored);
  EXPECT_EQ(again.sha256, first.digest);
  EXPECT_EQ(again.bytes, 100u);
  EXPECT_EQ(different.verdict, StoreVerdict::DifferentDigest);
  EXPECT_EQ(different.sha256, first.digest) << "the outcome names what the store holds";
  EXPECT_EQ(store->read(kId)->body, first.body);
  EXPECT_EQ(store->bytesKept(), 100u);
}

TEST_P(ReportStoreTest, AReportPastTheSizeLimitIsRefusedWhileOneKeptIsStillAcknowledged) {
  const auto store = openStore(150);
  const Offered first{kId, report(100)};
  const Offered second{kOtherId, report(51)};
  ASSERT_EQ(store->keep(first.toStore()).verdict, StoreVerdict::Stored);

  EXPECT_EQ(store->keep(second.toStore()).verdict, StoreVerdict::Full);
  EXPECT_EQ(store->keep(first.toStore()).verdict, StoreVerdict::AlreadyStored);
  EXPECT_FALSE(store->read(kOtherId));
  EXPECT_EQ(openStore(151)->keep(second.toStore()).verdict, StoreVerdict::Stored) << "exactly at the limit fits";
}

TEST_P(ReportStoreTest, ANewReportIsCommittedOnlyWhenConfirmedAndAReportKeptIsNotAskedAgain) {
  const auto store = openStore();
  const Offered offered{kId, report(2 * 1024 * 1024)};
  int asked = 0;

  EXPECT_EQ(store->keep(offered.toStore([&] { return ++asked, false; })).verdict, StoreVerdict::Withdrawn);
  EXPECT_FALSE(store->read(kId)) << "a withdrawn report is not kept";
  EXPECT_EQ(store->bytesKept(), 0u);
  EXPECT_EQ(store->keep(offered.toStore([&] { return ++asked, true; })).verdict, StoreVerdict::Stored);
  EXPECT_EQ(store->keep(offered.toStore([&] { return ++asked, false; })).verdict, StoreVerdict::AlreadyStored);
  EXPECT_EQ(asked, 2) << "only a report about to be committed is confirmed";
  EXPECT_EQ(store->read(kId)->body, offered.body);
}

TEST_P(ReportStoreTest, ReportsOutliveTheStoreThatKeptThem) {
  const Offered offered{kId, report(300)};
  ASSERT_EQ(openStore()->keep(offered.toStore()).verdict, StoreVerdict::Stored);

  const auto reader = openStore(orn::receiver::kNoSizeLimit, StoreAccess::ReadOnly);
  ASSERT_TRUE(reader->read(kId));
  EXPECT_EQ(reader->read(kId)->body, offered.body);
  EXPECT_THROW(reader->keep(Offered{kOtherId, report(300)}.toStore()), StoreFailure);
  EXPECT_EQ(openStore()->keep(offered.toStore()).verdict, StoreVerdict::AlreadyStored);
}

// What `orrindel reports` lists: newest first, without bodies, from a given time on, read-only.
TEST_P(ReportStoreTest, ListsReportsNewestFirstFromATimeOn) {
  const auto store = openStore();
  const Offered first{kId, report(300)};
  const Offered second{kOtherId, report(400, 'y')};
  ASSERT_EQ(store->keep(first.toStore()).verdict, StoreVerdict::Stored);
  const auto between = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // Arrival is kept to the millisecond: the second report comes in a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(store->keep(second.toStore()).verdict, StoreVerdict::Stored);

  const auto reader = openStore(orn::receiver::kNoSizeLimit, StoreAccess::ReadOnly);
  const auto all = reader->list({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].reportId, kOtherId);
  EXPECT_EQ(all[0].bytes, 400u);
  EXPECT_EQ(all[0].sha256, second.digest);
  EXPECT_EQ(all[1].reportId, kId);
  EXPECT_LE(all[1].receivedAt, between);
  EXPECT_GT(all[0].receivedAt, between);
  const auto later = reader->list(between + std::chrono::milliseconds(1));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].reportId, kOtherId);
  EXPECT_TRUE(reader->list(all[0].receivedAt + std::chrono::milliseconds(1)).empty());
}

// Two stores stand for two receivers sharing one database; each takes the same report on several
// threads at once.
TEST_P(ReportStoreTest, StoresRacingOnOneReportKeepItOnceAndAgreeOnIt) {
  constexpr int kThreadsPerStore = 4;
  const auto left = openStore();
  const auto right = openStore();
  const Offered offered{kId, report(256 * 1024)};
  std::barrier start(2 * kThreadsPerStore);
  std::vector<StoreOutcome> outcomes(2 * kThreadsPerStore);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kThreadsPerStore; ++i) {
    threads.emplace_back([&, i] {
      orn::receiver::ReportStore& store = i % 2 == 0 ? *left : *right;
      start.arrive_and_wait();
      outcomes[static_cast<std::size_t>(i)] = store.keep(offered.toStore());
    });
  }
  for (std::thread& thread : threads) thread.join();

  int stored = 0;
  for (const StoreOutcome& outcome : outcomes) {
    stored += outcome.verdict == StoreVerdict::Stored ? 1 : 0;
    EXPECT_NE(outcome.verdict, StoreVerdict::DifferentDigest);
    EXPECT_EQ(outcome.sha256, offered.digest);
    EXPECT_EQ(outcome.bytes, offered.body.size());
  }
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(left->bytesKept(), offered.body.size()) << "more than one row";
}

// Receivers racing with different reports under one size limit: together they keep no more than
// it allows, and only those that fit are refused.
TEST_P(ReportStoreTest, StoresRacingWithDifferentReportsStayWithinTheSizeLimit) {
  constexpr int kThreadsPerStore = 4;
  constexpr std::size_t kBytes = 256 * 1024;
  constexpr std::uint64_t kLimit = 3 * kBytes;
  const auto left = openStore(kLimit);
  const auto right = openStore(kLimit);
  std::barrier start(2 * kThreadsPerStore);
  std::vector<StoreOutcome> outcomes(2 * kThreadsPerStore);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kThreadsPerStore; ++i) {
    threads.emplace_back([&, i] {
      orn::receiver::ReportStore& store = i % 2 == 0 ? *left : *right;
      const Offered offered{"6a1f0b7e-2c4d-4e8f-9a0b-1c2d3e4f5a0" + std::to_string(i), report(kBytes, 'a' + i)};
      start.arrive_and_wait();
      outcomes[static_cast<std::size_t>(i)] = store.keep(offered.toStore());
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(std::ranges::count(outcomes, StoreVerdict::Stored, &StoreOutcome::verdict), 3);
  EXPECT_EQ(std::ranges::count(outcomes, StoreVerdict::Full, &StoreOutcome::verdict), 2 * kThreadsPerStore - 3);
  EXPECT_EQ(left->bytesKept(), kLimit);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// Each report is written twice: into the write-ahead log at its commit, then into the database by
// the store's checkpoints. Copied back before the next report, the log is written again from its
// start instead of growing by every report the receiver takes.
TEST(SqliteReportStoreTest, TheWriteAheadLogIsCopiedBackAndStaysTheSizeOfOneReport) {
  const orn::host::PrivateDirectory folder;
  const auto store = orn::receiver::openReportStore({folder.path(), ""}, StoreAccess::ReadWrite);
  constexpr std::size_t kReportBytes = 1024 * 1024;
  constexpr int kReports = 8;
  for (int i = 0; i < kReports; ++i) {
    const Offered offered{"6a1f0b7e-2c4d-4e8f-9a0b-1c2d3e4f5a0" + std::to_string(i), report(kReportBytes)};
    ASSERT_EQ(store->keep(offered.toStore()).verdict, StoreVerdict::Stored);
  }

  const auto database = orn::receiver::sqliteDatabaseFile(folder.path());
  const auto log = std::filesystem::path(database.string() + "-wal");
  EXPECT_LT(std::filesystem::file_size(log), 2 * kReportBytes);
  EXPECT_GE(std::filesystem::file_size(database), (kReports - 1) * kReportBytes)
      << "every report but the last is copied into the database";
}

TEST(ReportStoreOpeningTest, AFolderWithoutAStoreCannotBeRead) {
  const orn::host::PrivateDirectory empty;
  EXPECT_THROW(orn::receiver::openReportStore({empty.path(), ""}, StoreAccess::ReadOnly), StoreFailure);
  EXPECT_FALSE(std::filesystem::exists(orn::receiver::sqliteDatabaseFile(empty.path())));
}

// Refused at once, or (a server that never answers) given up after the connect timeout.
TEST(ReportStoreOpeningTest, AnUnreachableOrSilentDatabaseFailsInOneLineWithoutItsPassword) {
  const orn::support::ClosedPort closed;
  const orn::support::SilentPort silent;
  const struct {
    std::string url;
    const char* reason;
  } cases[] = {
      {"postgresql://reports:s3cretword@127.0.0.1:" + std::to_string(closed.port()) + "/reports", "refused"},
      {"postgresql://reports:s3cretword@127.0.0.1:" + std::to_string(silent.port()) + "/reports?connect_timeout=1",
       "timeout expired"},
  };
  for (const auto& unreachable : cases) {
    SCOPED_TRACE(unreachable.reason);
    try {
      orn::receiver::openReportStore({"/nonexistent", unreachable.url}, StoreAccess::ReadWrite);
      ADD_FAILURE() << "an unreachable database opened";
    } catch (const StoreFailure& failure) {
      const std::string message = failure.what();
      EXPECT_EQ(message.find("s3cretword"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
      EXPECT_NE(message.find(unreachable.reason), std::string::npos) << message;
    }
  }
}

// Links on the way to the data folder are followed; the database file itself is never a link.
TEST(ReportStoreOpeningTest, AFolderReachedThroughALinkServesAndADatabaseFileThatIsALinkDoesNot) {
  const orn::host::PrivateDirectory folder;
  std::filesystem::create_directories(folder.path() / "private" / "data");
  std::filesystem::create_directory_symlink("private", folder.path() / "linked");
  const Offered offered{kId, report(300)};
  const orn::receiver::StoreLocation linked{folder.path() / "linked" / "data", ""};
  ASSERT_EQ(orn::receiver::openReportStore(linked, StoreAccess::ReadWrite)->keep(offered.toStore()).verdict,
            StoreVerdict::Stored);
  EXPECT_EQ(orn::receiver::openReportStore(linked, StoreAccess::ReadOnly)->read(kId)->body, offered.body);

  const auto elsewhere = folder.path() / "elsewhere";
  orn::host::writePrivateFile(elsewhere, "kept as it is");
  std::filesystem::create_directory(folder.path() / "planted");
  std::filesystem::create_symlink(elsewhere, orn::receiver::sqliteDatabaseFile(folder.path() / "planted"));
  for (const StoreAccess access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
    EXPECT_THROW(orn::receiver::openReportStore({folder.path() / "planted", ""}, access), StoreFailure);
  }
  std::ifstream stream(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "kept as it is");
}

}  // namespace
}  // namespace receiver_test::store_test
