#include "server/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <new>

namespace orn::server {

// The socket as OpenSSL's BIO sees it, and what the last read or write met.
struct TlsSocketState {
  int descriptor = -1;
  bool endOfStream = false;
  int systemError = 0;

  void clear() {
    endOfStream = false;
    systemError = 0;
  }
};

namespace {

// The most a shutdown drops in one go before it lets other connections run.
constexpr int kDropsPerStep = 16;

TlsSocketState& stateOf(BIO* bio) { return *static_cast<TlsSocketState*>(BIO_get_data(bio)); }

int readSocket(BIO* bio, char* data, std::size_t size, std::size_t* read) {
  TlsSocketState& state = stateOf(bio);
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t received = ::recv(state.descriptor, data, size, 0);
    if (received > 0) {
      *read = static_cast<std::size_t>(received);
      return 1;
    }
    if (received == 0) {
      state.endOfStream = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      BIO_set_retry_read(bio);
    } else {
      state.systemError = errno;
    }
    return 0;
  }
}

int writeSocket(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  TlsSocketState& state = stateOf(bio);
  BIO_clear_retry_flags(bio);
  for (;;) {
    // MSG_NOSIGNAL: a client that went is an error to handle, not a signal that ends the process.
    const ssize_t sent = ::send(state.descriptor, data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      *written = static_cast<std::size_t>(sent);
      return 1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      BIO_set_retry_write(bio);
    } else {
      state.systemError = errno;
    }
    return 0;
  }
}

long controlSocket(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int createSocket(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Made once, kept for the process's life as OpenSSL's own methods are.
const BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orrindel server socket");
    if (made == nullptr || BIO_meth_set_read_ex(made, readSocket) != 1 ||
        BIO_meth_set_write_ex(made, writeSocket) != 1 || BIO_meth_set_ctrl(made, controlSocket) != 1 ||
        BIO_meth_set_create(made, createSocket) != 1) {
      throw std::bad_alloc();
    }
    return made;
  }();
  return method;
}

TlsOutcome done(boost::system::error_code error = {}, std::size_t bytes = 0) {
  return {TlsWait::Done, error, bytes};
}

}  // namespace

void TlsStream::SslFree::operator()(SSL* ssl) const noexcept { SSL_free(ssl); }

TlsStream::TlsStream(Socket socket, SSL_CTX* context)
    : socket_(std::move(socket)), bio_(std::make_unique<TlsSocketState>()), ssl_(SSL_new(context)) {
  if (!ssl_) throw std::bad_alloc();
  BIO* bio = BIO_new(socketMethod());
  if (bio == nullptr) throw std::bad_alloc();
  bio_->descriptor = socket_.native_handle();
  BIO_set_data(bio, bio_.get());
  SSL_set_bio(ssl_.get(), bio, bio);  // one reference, now the connection's
  SSL_set_accept_state(ssl_.get());
  socket_.non_blocking(true);
  // An answer goes out in a few records (100 Continue, then head and body): none may wait for the
  // client's delayed acknowledgement of the one before.
  boost::system::error_code ignored;
  socket_.set_option(Socket::protocol_type::no_delay(true), ignored);
}

TlsStream::~TlsStream() = default;

TlsOutcome TlsStream::handshakeStep() {
  if (!socket_.is_open()) return done(net::error::bad_descriptor);
  ERR_clear_error();
  bio_->clear();
  return after(SSL_do_handshake(ssl_.get()), 0);
}

TlsOutcome TlsStream::readStep(net::mutable_buffer buffer) {
  if (!socket_.is_open()) return done(net::error::bad_descriptor);
  if (buffer.size() == 0) return done();
  ERR_clear_error();
  bio_->clear();
  auto* const data = static_cast<char*>(buffer.data());
  std::size_t total = 0;
  int result = 1;
  // Every record that has arrived and fits: one wait and one completion for many records.
  while (total < buffer.size()) {
    std::size_t read = 0;
    result = SSL_read_ex(ssl_.get(), data + total, buffer.size() - total, &read);
    if (result <= 0) break;
    total += read;
  }
  if (total > 0) return done({}, total);
  return after(result, 0);
}

TlsOutcome TlsStream::writeStep(net::const_buffer buffer) {
  if (!socket_.is_open()) return done(net::error::bad_descriptor);
  if (buffer.size() == 0) return done();
  ERR_clear_error();
  bio_->clear();
  std::size_t written = 0;
  const int result = SSL_write_ex(ssl_.get(), buffer.data(), buffer.size(), &written);
  if (result > 0) return done({}, written);
  return after(result, 0);
}

TlsOutcome TlsStream::shutdownStep() {
  if (!socket_.is_open()) return done(net::error::bad_descriptor);
  if (closing_ == Closing::NotYet) {
    ERR_clear_error();
    bio_->clear();
    const int result = SSL_shutdown(ssl_.get());
    if (result < 0) {
      const TlsOutcome outcome = after(result, 0);
      // Waiting to send close_notify goes on; a connection that can no longer send it ends without.
      if (outcome.wait == TlsWait::Write) return outcome;
    }
    closing_ = Closing::NotifySent;
  }
  if (closing_ == Closing::NotifySent) {
    boost::system::error_code ignored;
    socket_.shutdown(Socket::shutdown_send, ignored);
    closing_ = Closing::SendingEnded;
  }
  std::array<char, 4096> dropped{};
  for (int drop = 0; drop < kDropsPerStep; ++drop) {
    const ssize_t received = ::recv(socket_.native_handle(), dropped.data(), dropped.size(), 0);
    if (received > 0) continue;
    if (received == 0) return done();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TlsWait::Read, {}, 0};
    return done();  // reset: the client is gone either way
  }
  return {TlsWait::Read, {}, 0};
}

TlsOutcome TlsStream::after(int result, std::size_t bytes) {
  if (result > 0) return done({}, bytes);
  switch (SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_WANT_READ:
      return {TlsWait::Read, {}, bytes};
    case SSL_ERROR_WANT_WRITE:
      return {TlsWait::Write, {}, bytes};
    case SSL_ERROR_ZERO_RETURN:
      return done(net::error::eof);
    default:
      break;
  }
  if (bio_->systemError != 0) return done({bio_->systemError, boost::system::system_category()});
  // A client that closes without close_notify has ended its stream as far as HTTP is concerned.
  if (bio_->endOfStream) return done(net::error::eof);
  return done(make_error_code(boost::system::errc::protocol_error));
}

}  // namespace orn::server
