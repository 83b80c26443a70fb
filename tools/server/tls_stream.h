#pragma once
// A TLS stream straight on a TCP socket, for the server core's own sources only (it brings Asio).
//
// OpenSSL reads and writes the socket itself, through a BIO that never raises SIGPIPE, and the
// stream waits for the socket to be ready before it asks OpenSSL again. A connection that waits
// therefore holds no buffer: OpenSSL gives its own back once they are empty
// (SSL_MODE_RELEASE_BUFFERS), where a stream over a memory BIO pair keeps four 17 KiB buffers for
// its whole life, more than 10 000 idle connections can afford.
//
// It is an Asio AsyncReadStream and AsyncWriteStream, so Beast reads and writes HTTP on it.
// Operations complete through the socket's executor, never inside the call that starts them; at
// most one read and one write may be in flight, as with any Asio stream. Once the socket is
// closed (a deadline, a drain), every operation completes with an error without touching OpenSSL.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace orn::server {

namespace net = boost::asio;

// What one step asks for next: the socket ready to read, to write, or nothing (it is done).
enum class TlsWait { Read, Write, Done };

// The socket as OpenSSL's BIO for a TlsStream sees it (tls_stream.cpp).
struct TlsSocketState;

struct TlsOutcome {
  TlsWait wait = TlsWait::Done;
  boost::system::error_code error;
  std::size_t bytes = 0;
};

class TlsStream {
 public:
  using Socket = net::ip::tcp::socket;
  using executor_type = Socket::executor_type;

  // Throws std::bad_alloc when OpenSSL cannot make the connection's state.
  TlsStream(Socket socket, SSL_CTX* context);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  Socket& socket() { return socket_; }

  // The server's side of the handshake. Completes with void(error_code).
  template <class Token>
  auto async_handshake(Token&& token) {
    return start<false>([](TlsStream& stream) { return stream.handshakeStep(); }, std::forward<Token>(token));
  }

  // Reads what has arrived, as many records as fit, into the first non-empty buffer. Completes with
  // void(error_code, bytes); the end of the client's stream, with or without close_notify, is
  // net::error::eof.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    const net::mutable_buffer first = firstOf<net::mutable_buffer>(buffers);
    return start<true>([first](TlsStream& stream) { return stream.readStep(first); }, std::forward<Token>(token));
  }

  // Writes from the first non-empty buffer, at least one record. Completes with void(error_code, bytes).
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    const net::const_buffer first = firstOf<net::const_buffer>(buffers);
    return start<true>([first](TlsStream& stream) { return stream.writeStep(first); }, std::forward<Token>(token));
  }

  // Sends close_notify, ends the sending side, then waits for the client to end its own, dropping
  // what it still sends, so that the close is never a reset that could cost it the answer.
  // Completes with void(error_code); bound it with a deadline that closes the socket.
  template <class Token>
  auto async_shutdown(Token&& token) {
    return start<false>([](TlsStream& stream) { return stream.shutdownStep(); }, std::forward<Token>(token));
  }

 private:
  // Runs a step until it is done, waiting for the socket whenever it asks.
  template <bool WithBytes, class Step>
  class Operation {
   public:
    Operation(TlsStream& stream, Step step) : stream_(stream), step_(std::move(step)) {}

    template <class Self>
    void operator()(Self& self, boost::system::error_code waitError = {}) {
      if (deferred_) return complete(self, outcome_);
      const TlsOutcome outcome = waitError ? TlsOutcome{TlsWait::Done, waitError, 0} : step_(stream_);
      if (outcome.wait != TlsWait::Done) {
        waited_ = true;
        stream_.socket_.async_wait(outcome.wait == TlsWait::Read ? Socket::wait_read : Socket::wait_write,
                                   std::move(self));
        return;
      }
      if (waited_) return complete(self, outcome);
      // Done within the starting call: complete from the executor instead.
      deferred_ = true;
      outcome_ = outcome;
      net::post(std::move(self));
    }

   private:
    template <class Self>
    static void complete(Self& self, const TlsOutcome& outcome) {
      if constexpr (WithBytes) {
        self.complete(outcome.error, outcome.bytes);
      } else {
        self.complete(outcome.error);
      }
    }

    TlsStream& stream_;
    Step step_;
    bool waited_ = false;
    bool deferred_ = false;
    TlsOutcome outcome_;
  };

  template <bool WithBytes, class Step, class Token>
  auto start(Step step, Token&& token) {
    using Signature = std::conditional_t<WithBytes, void(boost::system::error_code, std::size_t),
                                         void(boost::system::error_code)>;
    return net::async_compose<Token, Signature>(Operation<WithBytes, Step>(*this, std::move(step)), token, socket_);
  }

  template <class Buffer, class Buffers>
  static Buffer firstOf(const Buffers& buffers) {
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
      const Buffer buffer(*it);
      if (buffer.size() != 0) return buffer;
    }
    return Buffer();
  }

  TlsOutcome handshakeStep();
  TlsOutcome readStep(net::mutable_buffer buffer);
  TlsOutcome writeStep(net::const_buffer buffer);
  TlsOutcome shutdownStep();
  // What an OpenSSL call that returned `result` asks for next.
  TlsOutcome after(int result, std::size_t bytes);

  struct SslFree {
    void operator()(SSL* ssl) const noexcept;
  };
  enum class Closing { NotYet, NotifySent, SendingEnded };

  Socket socket_;
  std::unique_ptr<TlsSocketState> bio_;  // what OpenSSL's BIO reads and writes through: outlives ssl_
  std::unique_ptr<SSL, SslFree> ssl_;
  Closing closing_ = Closing::NotYet;
};

}  // namespace orn::server
