#include "receiver/wal_checkpointer.h"

#include <signal.h>

#include "receiver/report_store.h"

namespace orn::receiver {

WalCheckpointer::WalCheckpointer(const std::filesystem::path& databaseFile) {
  sqlite3* opened = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int result = sqlite3_open_v2(databaseFile.c_str(), &opened, flags, nullptr);
  database_.reset(opened);
  if (result != SQLITE_OK) {
    throw StoreFailure("cannot open SQLite database " + databaseFile.string() + " for checkpoints: " +
                       (opened != nullptr ? sqlite3_errmsg(opened) : "out of memory"));
  }
  // A connection only takes up the log once it has read the database; until then a checkpoint
  // would do nothing.
  if (sqlite3_exec(database_.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw StoreFailure("cannot use the write-ahead log of SQLite database " + databaseFile.string() + ": " +
                       sqlite3_errmsg(database_.get()));
  }
  thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  caughtUp_.notify_all();
  thread_.join();
}

void WalCheckpointer::nudge() {
  {
    const std::lock_guard lock(mutex_);
    due_ = true;
  }
  wake_.notify_one();
}

void WalCheckpointer::awaitCaughtUp() {
  std::unique_lock lock(mutex_);
  caughtUp_.wait(lock, [this] { return stopping_ || (!due_ && !running_); });
}

void WalCheckpointer::run() {
  // The process's signals are for its other threads (a command may take them through signalfd).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    running_ = true;
    lock.unlock();
    // Passive: it copies what no reader still needs and never blocks a writer; a busy database
    // is simply tried again after the next commit.
    sqlite3_wal_checkpoint_v2(database_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    running_ = false;
    if (!due_) caughtUp_.notify_all();
  }
}

}  // namespace orn::receiver
