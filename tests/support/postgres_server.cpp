/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor makes a temporary folder, picks a
 * port, and has initdb and pg_ctl fill the folder and start the server; the destructor stops it
 * and deletes the folder. Commands go through asServerUser, so one code path serves root and
 * ordinary users. freshDatabaseUrl then connects as a client and adds a numbered database per
 * call.
 */
#include "support/postgres_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <pqxx/pqxx>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/child_process.h"

namespace orn::support {
namespace {

const std::filesystem::path kBinaries = "/usr/lib/postgresql/15/bin";
constexpr const char* kUser = "orrindel";

// A loopback port free at the moment of asking.
int freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port stays zero from the initialiser, so bind lets the kernel choose one and getsockname
  // reports it.
  socklen_t length = sizeof address;
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(probe);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

// initdb and the server refuse to run as root: then they run as the system's postgres user.
std::vector<std::string> asServerUser(std::vector<std::string> command) {
  if (::geteuid() != 0) return command;
  // As root, `initdb --pgdata x` becomes `runuser -u postgres -- initdb --pgdata x`; the `--`
  // stops runuser from taking the command's options as its own.
  std::vector<std::string> wrapped{"/usr/sbin/runuser", "-u", "postgres", "--"};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}

// Turns a nonzero exit, including the -1 of a signal, into an exception that carries both output
// streams.
void run(const std::vector<std::string>& command, const std::string& what) {
  const ProgramResult result = runProgram(asServerUser(command));
  if (result.exitCode != 0) {
    throw std::runtime_error(what + " failed (exit " + std::to_string(result.exitCode) + "): " + result.standardError +
                             result.standardOutput);
  }
}

}  // namespace

PostgresServer::PostgresServer() {
  if (!std::filesystem::exists(kBinaries / "initdb") || !std::filesystem::exists(kBinaries / "pg_ctl")) {
    throw std::runtime_error("PostgreSQL's initdb and pg_ctl are not in " + kBinaries.string() +
                             ": scripts/setup installs the postgresql package");
  }
  std::string folderTemplate = (std::filesystem::temp_directory_path() / "orrindel-pg-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the mutable string, and creates the folder with
  // access for its owner alone.
  if (::mkdtemp(folderTemplate.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  folder_ = folderTemplate;
  // Without the change of owner, the postgres user could not enter the folder root has just made.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) throw std::runtime_error("no postgres user to run the server as");
    if (::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::system_error(errno, std::generic_category(), "chown " + folder_.string());
    }
  }
  port_ = freePort();
  try {
    run({(kBinaries / "initdb").string(), "--pgdata", (folder_ / "data").string(), "--username", kUser,
         "--auth", "trust", "--no-sync", "--no-instructions"},
        "initdb");
    // `--wait` holds pg_ctl back until the server is ready, so a database can be created at once.
    // `--log` also sends the server's output to a file: a server that kept runProgram's pipes open
    // would leave drain waiting for their end.
    run({(kBinaries / "pg_ctl").string(), "--pgdata", (folder_ / "data").string(), "--log",
         (folder_ / "server.log").string(), "--wait", "--options",
         "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) + " -c unix_socket_directories=" +
             folder_.string() + " -c fsync=off",
         "start"},
        "pg_ctl start");
    started_ = true;
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder goes here; the error
    // code keeps a failed removal from replacing the original exception.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

PostgresServer::~PostgresServer() {
  if (started_) {
    // Immediate mode skips the orderly shutdown work, which does not matter for data deleted next.
    runProgram(asServerUser({(kBinaries / "pg_ctl").string(), "--pgdata", (folder_ / "data").string(), "--mode",
                             "immediate", "--wait", "stop"}));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PostgresServer::freshDatabaseUrl() {
  const std::string server = "postgresql://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(port_) + "/";
  // The counter rises first, so the names run reports1, reports2 and so on.
  const std::string name = "reports" + std::to_string(++databases_);
  pqxx::connection connection(server + "postgres");
  // PostgreSQL refuses CREATE DATABASE inside a transaction block.
  pqxx::nontransaction work(connection);
  work.exec0("CREATE DATABASE " + name);
  return server + name;
}

}  // namespace orn::support
