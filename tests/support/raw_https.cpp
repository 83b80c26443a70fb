/*
 * Speaks raw bytes over a verified TLS connection and picks HTTP answers apart. The constructor
 * loads the CA, connects and completes the handshake; send writes the caller's bytes, and both
 * receive methods draw on receiveMore, which appends decrypted data to pending_. Bytes read past a
 * marker stay there for the next receive call. The calls that may write to the socket run under
 * BrokenPipeHeldBack, so a closed connection shows up as a failed call.
 */
#include "support/raw_https.h"

#include <pthread.h>
#include <signal.h>

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace orn::support {

namespace {

// While it lives, a write to a connection the server has closed fails with EPIPE on this thread
// instead of ending the test with SIGPIPE. OpenSSL writes when asked to write and may also write
// when asked to read.
class BrokenPipeHeldBack {
 public:
  BrokenPipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~BrokenPipeHeldBack() {
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE raised meanwhile is still pending and would strike as soon as the old mask
    // returns, so it is consumed first, with a zero timeout so as not to block. If the caller
    // already had SIGPIPE blocked, the signal is left pending for it.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&previous_, SIGPIPE) == 0) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BrokenPipeHeldBack(const BrokenPipeHeldBack&) = delete;
  BrokenPipeHeldBack& operator=(const BrokenPipeHeldBack&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
};

}  // namespace

struct RawHttpsConnection::Tls {
  struct FreeContext {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
  };
  struct FreeSsl {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
  };
  std::unique_ptr<SSL_CTX, FreeContext> context;
  std::unique_ptr<SSL, FreeSsl> ssl;
  int socket = -1;
  // The SSL object goes before the descriptor it uses; SSL_set_fd does not hand over ownership, so
  // the socket is closed here. This also cleans up when the connection's constructor throws, as
  // tls_ is complete by then.
  ~Tls() {
    ssl.reset();
    if (socket >= 0) ::close(socket);
  }
};

RawHttpsConnection::RawHttpsConnection(int port, const std::filesystem::path& caFile) : tls_(std::make_unique<Tls>()) {
  tls_->context.reset(SSL_CTX_new(TLS_client_method()));
  if (!tls_->context || SSL_CTX_load_verify_locations(tls_->context.get(), caFile.c_str(), nullptr) != 1) {
    throw std::runtime_error("cannot load the CA file " + caFile.string());
  }
  SSL_CTX_set_verify(tls_->context.get(), SSL_VERIFY_PEER, nullptr);
  tls_->socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (tls_->socket < 0 || ::connect(tls_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  tls_->ssl.reset(SSL_new(tls_->context.get()));
  SSL* ssl = tls_->ssl.get();
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  SSL_set_fd(ssl, tls_->socket);
  const BrokenPipeHeldBack heldBack;  // a server that refuses the connection closes it
  if (SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK) {
    throw std::runtime_error("the TLS handshake with 127.0.0.1:" + std::to_string(port) + " failed");
  }
}

RawHttpsConnection::~RawHttpsConnection() = default;

void RawHttpsConnection::send(std::string_view bytes) {
  const BrokenPipeHeldBack heldBack;
  while (!bytes.empty()) {
    const int written = SSL_write(tls_->ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) throw std::runtime_error("the server stopped taking the request");
    // Drops what was accepted, so a partial write continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool RawHttpsConnection::receiveMore() {
  const BrokenPipeHeldBack heldBack;  // reading may write too (an alert, a TLS 1.3 ticket's answer)
  std::array<char, 16384> buffer{};
  const int count = SSL_read(tls_->ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
  // An orderly close and a read error both end the reading here.
  if (count <= 0) return false;
  pending_.append(buffer.data(), static_cast<std::size_t>(count));
  return true;
}

std::string RawHttpsConnection::receiveThrough(std::string_view marker) {
  // The search covers the whole buffer again after each read, because a marker may arrive split
  // across two.
  while (pending_.find(marker) == std::string::npos && receiveMore()) {
  }
  const std::size_t found = pending_.find(marker);
  // With "xxokyz" pending and the marker "ok", found is 2 and end is 4: "xxok" is returned and
  // "yz" stays. If the marker never came, all that arrived is returned.
  const std::size_t end = found == std::string::npos ? pending_.size() : found + marker.size();
  std::string received = pending_.substr(0, end);
  pending_.erase(0, end);
  return received;
}

std::string RawHttpsConnection::receiveAll() {
  while (receiveMore()) {
  }
  return std::exchange(pending_, {});
}

int statusOf(std::string_view answer) {
  const std::size_t space = answer.find(' ');
  // In "HTTP/1.1 413 ..." the space is at 8, so the answer needs at least 12 characters and the
  // digits are at 9 to 11.
  if (!answer.starts_with("HTTP/") || space == std::string_view::npos || answer.size() < space + 4) return 0;
  int status = 0;
  std::from_chars(answer.data() + space + 1, answer.data() + space + 4, status);
  return status;
}

std::string bodyOf(std::string_view answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  // Skips the four bytes of the separator. An answer without one gives an empty string, just like
  // an empty body.
  return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace orn::support
