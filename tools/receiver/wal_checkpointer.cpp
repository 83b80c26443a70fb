#include "receiver/wal_checkpointer.h"

#include <signal.h>

#include "receiver/report_store.h"

namespace orn::receiver {

WalCheckpointer::WalCheckpointer(const std::filesystem::path& databaseFile) {
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(databaseFile.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  database_.reset(opened);
  if (result != SQLITE_OK) {
    throw StoreFailure("cannot open SQLite database " + databaseFile.string() + " for checkpoints: " +
                       (opened != nullptr ? sqlite3_errmsg(opened) : "out of memory"));
  }
  thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WalCheckpointer::nudge() {
  {
    const std::lock_guard lock(mutex_);
    due_ = true;
  }
  wake_.notify_one();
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
    lock.unlock();
    // Passive: it copies what no reader still needs and never blocks a writer; a busy database
    // is simply tried again after the next commit.
    sqlite3_wal_checkpoint_v2(database_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace orn::receiver
