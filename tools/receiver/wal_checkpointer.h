#pragma once
// Copies an SQLite database's write-ahead log back into the database on a thread of its own, so
// that a commit never waits for it: the connection that commits turns its own automatic
// checkpoints off, nudges this one after each commit and, before its next write, waits until the
// log is copied back. A log copied back in full is written again from its start, so it stays the
// size of one commit instead of growing with every report; and the copy runs while the next
// report is still arriving.

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace orn::receiver {

class WalCheckpointer {
 public:
  // Opens a connection of its own to `databaseFile`, which is in WAL mode. Throws StoreFailure.
  explicit WalCheckpointer(const std::filesystem::path& databaseFile);
  // Stops after the checkpoint in progress, if any.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // A commit has added to the log: a checkpoint is due. Never waits.
  void nudge();

  // Returns once no checkpoint is due or running.
  void awaitCaughtUp();

 private:
  struct CloseDatabase {
    void operator()(sqlite3* database) const noexcept { sqlite3_close_v2(database); }
  };
  void run();

  std::unique_ptr<sqlite3, CloseDatabase> database_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable caughtUp_;
  bool due_ = false;       // guarded by mutex_
  bool running_ = false;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace orn::receiver
