/*
 * Keeps a CA certificate, a server certificate and its key in the `tls` folder from one start to
 * the next. The folder is inspected first: a valid identity is returned as it is, an absent or
 * expiring one is replaced by makeAnew, and a damaged one throws and is left in place. The order
 * of steps in makeAnew is what protects the kept files.
 */
#include "receiver/kept_identity.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "launch/file_descriptor.h"

namespace orn::receiver {
namespace {

constexpr const char* kName = "receiver";
// Long enough to run a loopback receiver for a year; the files are made anew after that.
constexpr std::chrono::seconds kValidity{398LL * 24 * 60 * 60};
// An identity counts as expiring this long before its end: with 20 hours left it is made anew,
// with 30 it is still used.
constexpr std::chrono::seconds kRenewBeforeExpiry{24 * 60 * 60};

struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
struct FreeCertificate {
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct FreeKey {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, FreeCertificate>;
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

// The kept files, where they are.
struct Files {
  // The file names are built from kName, which makeAnew also gives to ThrowawayCa: the two must
  // agree, or inspect finds files missing.
  explicit Files(const std::filesystem::path& folder)
      : folder(folder),
        certificate(folder / (std::string(kName) + "-server.pem")),
        key(folder / (std::string(kName) + "-server-key.pem")),
        ca(folder / (std::string(kName) + "-ca.pem")) {}
  std::filesystem::path folder;
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::filesystem::path ca;
};

[[noreturn]] void damaged(const Files& files, const std::filesystem::path& file, const std::string& what) {
  throw DamagedIdentity("the kept TLS identity cannot serve: " + file.string() + " " + what + "; remove the folder " +
                        files.folder.string() +
                        " and start again to make a new throwaway certificate (clients then need its new CA file)");
}

// Reads one PEM object from `file` with `read`; names the file in a DamagedIdentity otherwise.
template <class Object, class Read>
Object readPem(const Files& files, const std::filesystem::path& file, Read read, const char* kind) {
  const std::unique_ptr<std::FILE, CloseFile> stream(std::fopen(file.c_str(), "r"));
  if (!stream) damaged(files, file, std::string("cannot be read (") + std::strerror(errno) + ")");
  Object object(read(stream.get(), nullptr, nullptr, nullptr));
  if (!object) damaged(files, file, std::string("holds no PEM ") + kind);
  return object;
}

// True when `certificate` is valid now and for a day more.
bool validForAWhile(X509* certificate) {
  std::time_t later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + kRenewBeforeExpiry);
  // A comparison returns 0 for a time it cannot read, which fails either test, so such a
  // certificate is renewed. So is one whose start lies in the future.
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_time(X509_get0_notAfter(certificate), &later) > 0;
}

// lstat does not follow links, so a dangling link counts as there. Only ENOENT means absent;
// another error throws, so that a folder that cannot be reached is not taken for an empty one.
bool isThere(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  throw std::system_error(errno, std::generic_category(), "cannot reach " + path.string());
}

enum class Kept { None, Valid, Expiring };

// What the folder holds: nothing yet, a valid identity, or one to renew. Throws DamagedIdentity.
Kept inspect(const Files& files) {
  const std::array<std::filesystem::path, 3> all = {files.ca, files.certificate, files.key};
  bool anyThere = false;
  // isThere comes first so that it runs for each file: with the operands swapped, the checks would
  // stop at the first file found.
  for (const auto& file : all) anyThere = isThere(file) || anyThere;
  if (!anyThere) return Kept::None;
  for (const auto& file : all) {
    if (!isThere(file)) damaged(files, file, "is missing");
  }
  const auto ca = readPem<Certificate>(files, files.ca, PEM_read_X509, "certificate");
  const auto certificate = readPem<Certificate>(files, files.certificate, PEM_read_X509, "certificate");
  const auto key = readPem<Key>(files, files.key, PEM_read_PrivateKey, "private key");
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    damaged(files, files.key, "is not the key of " + files.certificate.string());
  }
  // X509_check_issued compares names and extensions but not the signature, which X509_verify then
  // checks with the CA's public key.
  if (X509_check_issued(ca.get(), certificate.get()) != X509_V_OK ||
      X509_verify(certificate.get(), X509_get0_pubkey(ca.get())) != 1) {
    damaged(files, files.certificate, "was not issued by " + files.ca.string());
  }
  // The CA's dates count too: clients cannot verify the server certificate once its CA has
  // expired.
  return validForAWhile(ca.get()) && validForAWhile(certificate.get()) ? Kept::Valid : Kept::Expiring;
}

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void makePrivateDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0) throwErrno("cannot make " + directory.string());
}

// Writes what the system holds of `path` (a file or a folder) to the disk.
void sync(const std::filesystem::path& path) {
  const host::FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.isOpen() || ::fsync(opened.get()) != 0) throwErrno("cannot sync " + path.string());
}

// Makes a new identity beside the kept folder and puts it in that folder's place.
void makeAnew(const std::filesystem::path& dataDirectory, const Files& kept) {
  const Files making(dataDirectory / "tls.making");
  const std::filesystem::path replaced = dataDirectory / "tls.replaced";
  // Left by a start that was interrupted: never used.
  std::filesystem::remove_all(making.folder);
  std::filesystem::remove_all(replaced);
  makePrivateDirectory(making.folder);
  {
    const ThrowawayCa ca(making.folder, kName, kValidity);
    ca.issueServerIdentity();
  }
  // The files go to disk before the folder that lists them, and all of it before the rename, so
  // that the kept name does not lead to half-written files after a crash.
  for (const auto& file : {making.ca, making.certificate, making.key, making.folder}) sync(file);
  // A folder cannot be renamed over one that holds files, so the old one moves aside first. A
  // crash between the two renames leaves no kept folder, and the next start makes a new identity.
  if (isThere(kept.folder)) std::filesystem::rename(kept.folder, replaced);
  std::filesystem::rename(making.folder, kept.folder);
  // Makes the renames last on disk before the old identity is deleted.
  sync(dataDirectory);
  std::filesystem::remove_all(replaced);
}

}  // namespace

KeptIdentity keptServerIdentity(const std::filesystem::path& dataDirectory) {
  const Files files(dataDirectory / "tls");
  KeptIdentity kept{{files.certificate, files.key}, files.ca, false};
  // Filesystem errors derive from std::system_error and get the folder's name here;
  // DamagedIdentity does not, and passes through with its own message.
  try {
    if (inspect(files) == Kept::Valid) return kept;
    makeAnew(dataDirectory, files);
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot keep a throwaway certificate in " + files.folder.string() + ": " +
                             error.what());
  }
  kept.madeNow = true;
  return kept;
}

}  // namespace orn::receiver
