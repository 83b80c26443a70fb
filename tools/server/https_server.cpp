/*
 * Accepts TCP connections, runs TLS and one HTTP request on each, and answers it, with a limit or
 * deadline at each stage. ServerCore owns what connections share: limits, body budget, worker
 * pool, session table and I/O context. Each Session moves through its states by asynchronous steps
 * on its own strand, kept alive by the shared_ptr its pending handler holds; a step that starts
 * nothing further lets it go. Only the handler's work on a whole request leaves the strand, for a
 * worker, and its answer is posted back. Stopping closes the acceptor, drains the sessions, then
 * ends workers and I/O threads, in that order.
 */
#include "server/https_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/connection_limits.h"
#include "server/descriptor_limit.h"
#include "server/limit_counts.h"
#include "server/tls_stream.h"
#include "server/worker_pool.h"

namespace orn::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// TLS 1.2 with forward secrecy and authenticated encryption only; TLS 1.3's suites all are.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Reads past the head go this far at once.
constexpr std::size_t kBodyReadBuffer = 64 * 1024;

struct TlsContextFree {
  void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

// The certificate chain is loaded before the key because the final check compares the two. A
// failure throws, and the unique_ptr frees the half-built context.
TlsContext makeTlsContext(const HttpsServerSettings& settings) {
  TlsContext tls(SSL_CTX_new(TLS_server_method()));
  if (!tls) throw std::bad_alloc();
  SSL_CTX* context = tls.get();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // An idle connection keeps no read or write buffer; a write may end after any whole record and be
  // resumed from wherever its buffer has moved to.
  SSL_CTX_set_mode(context,
                   SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_cipher_list(context, kTls12Ciphers) != 1) throw std::invalid_argument("no TLS 1.2 cipher suite");
  if (SSL_CTX_use_certificate_chain_file(context, settings.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, settings.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    // OpenSSL keeps errors in a queue per thread, and entries left there could be taken for the
    // result of a later TLS call on this thread.
    ERR_clear_error();
    throw std::invalid_argument("the certificate or key cannot be loaded");
  }
  return tls;
}

void checkSettings(const HttpsServerSettings& settings) {
  using std::chrono::milliseconds;
  const bool positive = settings.handshakeTimeout > milliseconds::zero() && settings.headTimeout > milliseconds::zero() &&
                        settings.bodySilence > milliseconds::zero() && settings.requestTimeout > milliseconds::zero() &&
                        settings.answerTimeout > milliseconds::zero() && settings.lingerTimeout >= milliseconds::zero() &&
                        settings.drainTimeout >= milliseconds::zero() && settings.limitLogInterval > milliseconds::zero();
  // The body budget must hold at least one body of full size: a chunked request reserves the whole
  // `bodyLimit`, so with a smaller budget each one would be answered busy even on an idle server.
  // The linger and drain timeouts alone may be zero.
  if (!positive || settings.headLimit == 0 || settings.maxConnections == 0 || settings.queuedRequests == 0 ||
      settings.ioThreads == 0 || settings.bodyMemory < settings.bodyLimit) {
    throw std::invalid_argument("a server setting is out of range");
  }
}

// A Retry-After the handler set itself, in any letter case, is kept; otherwise the configured one
// is added.
HttpAnswer withRetryAfter(HttpAnswer answer, std::chrono::seconds retryAfter) {
  const bool has = std::ranges::any_of(
      answer.headers, [](const HeaderField& field) { return strcasecmp(field.name.c_str(), "Retry-After") == 0; });
  if (!has) answer.headers.push_back({"Retry-After", std::to_string(retryAfter.count())});
  return answer;
}

// The bodies being read, in bytes, held under a budget.
class BodyMemory {
 public:
  explicit BodyMemory(std::uint64_t budget) : budget_(budget) {}
  // Reserves all of `bytes` or nothing. A failed exchange reloads `used`, so the budget is checked
  // again against the newest value.
  bool take(std::uint64_t bytes) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
      // Subtracting cannot wrap, since `used` never passes the budget, whereas `used + bytes`
      // could overflow for a huge length. With a budget of 100 and 70 used, 30 is granted and 31
      // refused.
      if (bytes > budget_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  const std::uint64_t budget_;
  std::atomic<std::uint64_t> used_{0};
};

// A request that does not parse, as against a client that went before it was whole.
bool isParseError(const boost::system::error_code& error) {
  // Beast's HTTP errors share one category, so any of its codes serves to fetch it. The two codes
  // left out belong to it as well but mean that the stream ended early.
  return error.category() == make_error_code(http::error::bad_method).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

class Session;

}  // namespace

// The I/O context is declared after the limits, memory and session table, so it is destroyed
// before them: handlers it still holds may own sessions, whose destructors use all three. The
// request handler is held by reference and must outlive the server.
struct ServerCore {
  ServerCore(const HttpsServerSettings& serverSettings, RequestHandler& requestHandler, LimitLog log)
      : settings(serverSettings),
        handler(requestHandler),
        limitLog(std::move(log)),
        limits(serverSettings.maxConnections, serverSettings.maxConnectionsPerAddress),
        memory(serverSettings.bodyMemory),
        io(static_cast<int>(serverSettings.ioThreads)),
        keepRunning(net::make_work_guard(io)),
        acceptor(net::make_strand(io)),
        logTimer(net::make_strand(io)) {}

  void listen();
  void accept();
  void onAccept(const boost::system::error_code& error, tcp::socket socket);
  void logLimits();
  bool enlist(const std::shared_ptr<Session>& session);
  void leave(Session* session);
  std::vector<std::shared_ptr<Session>> sessionsNow();
  void stop();

  const HttpsServerSettings settings;
  RequestHandler& handler;
  const LimitLog limitLog;
  // Set once the settings have been checked and before the first accept, because each session
  // builds its stream from it.
  TlsContext tls;
  ConnectionLimits limits;
  LimitCounts counts;
  BodyMemory memory;
  std::optional<WorkerPool> pool;

  std::mutex sessionsMutex;
  std::condition_variable sessionsChanged;
  // Weak, so the table never keeps a connection open. The raw pointer as key lets a session erase
  // itself from its destructor, when its weak_ptr has already expired.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;  // guarded by sessionsMutex
  bool stopping = false;                                          // guarded by sessionsMutex
  // Written by the thread in stop() and read on the sessions' strands, hence atomic.
  std::atomic<bool> pastDrainDeadline{false};

  net::io_context io;
  // Keeps the I/O threads running while only workers hold requests (nothing pending on the
  // context), until the server has stopped.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  tcp::acceptor acceptor;
  net::steady_timer logTimer;  // on a strand of its own
  std::vector<std::jthread> ioThreads;
  int port = 0;
  std::mutex stopMutex;
  bool stopped = false;  // guarded by stopMutex
};

namespace {

// One connection, from its TLS handshake to its close. Its handlers run on its own strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Tells the drain what may be cut off. Answering can follow Head, Body or Handling, as a request
  // may be refused at each of those points.
  enum class State { Handshake, Head, Body, Handling, Answering, Closing };

  Session(ServerCore& core, tcp::socket socket, std::string peer)
      : core_(core),
        settings_(core.settings),
        stream_(std::move(socket), core.tls.get()),
        deadlineTimer_(stream_.get_executor()),
        peer_(std::move(peer)),
        start_(Clock::now()),
        buffer_(core.settings.headLimit) {}

  // The one place where the admission slot is returned, also for a session that was never
  // enlisted. leave() comes last because it may wake stop(), which then goes on to take the server
  // down.
  ~Session() {
    core_.memory.give(reserved_);
    core_.limits.release(peer_);
    core_.leave(this);
  }

  void start() {
    // The head's deadline also runs from the start, so the earlier one applies: with 10 s for the
    // handshake and 5 s for the head, an unfinished handshake is cut at 5 s.
    expireAt(start_ + std::min(settings_.handshakeTimeout, settings_.headTimeout));
    stream_.async_handshake([self = shared_from_this()](const boost::system::error_code& error) { self->onHandshake(error); });
  }

  net::any_io_executor executor() { return stream_.get_executor(); }

  // The server stops: a connection without a whole head closes now, one with a request goes on.
  void drain() {
    // In Closing the answer has already been written, so only the lingering is cut short.
    if (state_ == State::Handshake || state_ == State::Head || state_ == State::Closing) close();
  }

  // The drain deadline passed: only a request being handled or answered goes on (its answer has
  // little time left).
  void drainDeadlinePassed() {
    // A session still reading its body is closed here, and onBody() then reports it to the handler
    // as Stopping.
    if (state_ != State::Handling && state_ != State::Answering) close();
  }

 private:
  // From `deadline` on, the connection is closed: whatever it waits for then completes with an error.
  void expireAt(Clock::time_point deadline) {
    deadline_ = deadline;
    deadlineTimer_.expires_at(deadline);
    // Setting a new expiry cancels the earlier wait, so one deadline is in force at a time. The
    // weak reference keeps the timer from prolonging the session's life.
    deadlineTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
      if (error) return;
      // An expiry already queued when the deadline moved still arrives without an error, so the
      // current deadline is checked again before the socket is closed.
      if (const auto self = weak.lock(); self && self->pastDeadline()) self->closeSocket();
    });
  }

  void expireNever() {
    // The far deadline makes an expiry that is already queued harmless, which cancelling alone
    // would not.
    deadline_ = Clock::time_point::max();
    deadlineTimer_.cancel();
  }

  bool pastDeadline() const { return Clock::now() >= deadline_; }

  // The server ends the connection (a drain): its handlers do nothing more.
  void close() {
    // Set before the socket closes, so that the handlers completing with an error see it. A
    // deadline calls closeSocket() alone and leaves this false, and so the waiting handler still
    // counts and reports the timeout.
    closed_ = true;
    deadlineTimer_.cancel();
    closeSocket();
  }

  // What waits on the connection completes with an error, which its handler reads as a deadline
  // when one has passed.
  void closeSocket() {
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  void onHandshake(const boost::system::error_code& error) {
    if (closed_) return;
    if (error) {
      core_.counts.count(pastDeadline() ? LimitKind::HandshakeTimeout : LimitKind::HandshakeFailed);
      return;
    }
    state_ = State::Head;
    // Measured from the connection's start, not from now: a handshake that took 4 s of a 10 s head
    // timeout leaves 6 s for the head.
    expireAt(start_ + settings_.headTimeout);
    headParser_.emplace();
    headParser_->body_limit(boost::none);  // the declared length is judged once the head is read
    parseHead();
  }

  // Beast's header limit bounds only the part of a head not yet parsed: a head of many short lines
  // would pass it line by line, and its fields pile up. The parser is therefore fed here, its limit
  // lowered by every byte it has taken, so that the whole head is bounded.
  void parseHead() {
    if (buffer_.size() != 0) {
      boost::system::error_code error;
      // With a `headLimit` of 16384 and 10000 bytes already taken, the parser may take 6384 more.
      headParser_->header_limit(static_cast<std::uint32_t>(settings_.headLimit - headBytes_));
      const std::size_t used = headParser_->put(buffer_.data(), error);
      headBytes_ += used;
      buffer_.consume(used);
      // need_more means the head is unfinished. Any other outcome goes to onHead(), success
      // included; bytes past the head stay in the buffer as the start of the body.
      if (error != http::error::need_more) return onHead(error);
      // Ends here once the allowance is used up, so the subtraction above always leaves at least
      // one byte.
      if (headBytes_ >= settings_.headLimit) return onHead(http::error::header_limit);
    }
    const std::size_t room = beast::read_size(buffer_, settings_.headLimit);
    // The buffer's maximum is `headLimit`, so no room means it is full of bytes the parser could
    // not take, such as one overlong line.
    if (room == 0) return onHead(http::error::buffer_overflow);
    stream_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t read) {
                              self->buffer_.commit(read);
                              if (error) return self->onHead(error);
                              self->parseHead();
                            });
  }

  void onHead(const boost::system::error_code& error) {
    if (closed_) return;
    if (error) {
      if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        core_.counts.count(LimitKind::HeadTooLarge);
        return answerEarly(core_.handler.refused(nullptr, 0, ServerRefusal::HeadTooLarge), 431);
      }
      // Checked before the parse errors: closing the socket at the deadline is what made the read
      // fail, and nothing can be answered on it any more.
      if (pastDeadline()) return core_.counts.count(LimitKind::HeadTimeout);
      if (isParseError(error)) {
        core_.counts.count(LimitKind::Malformed);
        return answerEarly(core_.handler.refused(nullptr, 0, ServerRefusal::Malformed), 400);
      }
      return;  // the client went
    }
    readHead();
    // The handler is asked before the size and memory checks, so its own answer wins over 413 and
    // 503, and no memory is reserved for a request it turns away.
    if (std::optional<HttpAnswer> answer = core_.handler.checkHead(head_)) return answerEarly(std::move(*answer));
    const std::uint64_t declared = head_.contentLength.value_or(0);
    if (declared > settings_.bodyLimit) {
      core_.counts.count(LimitKind::BodyTooLarge);
      return answerEarly(core_.handler.refused(&head_, declared, ServerRefusal::BodyTooLarge), 413);
    }
    // A chunked body does not tell its length, so it reserves the most it may grow to. With the
    // default settings, 512 MiB holds 85 such reservations of 6291456 bytes.
    const std::uint64_t needed = head_.chunked ? settings_.bodyLimit : declared;
    if (!core_.memory.take(needed)) return answerBusy(declared, true);
    // Recorded only after take() succeeded, so that exactly what was taken is given back.
    reserved_ = needed;

    state_ = State::Body;
    // The parser takes over the parsed head and changes its body type from empty to string. This
    // works only while no body byte has been parsed, which parseHead() ensures by stopping at the
    // end of the head.
    bodyParser_.emplace(std::move(*headParser_));
    headParser_.reset();
    bodyParser_->body_limit(settings_.bodyLimit);
    // Large reads: a body read in the head's small steps costs a wait and a completion per step.
    buffer_.max_size(std::max(kBodyReadBuffer, settings_.headLimit));
    buffer_.reserve(kBodyReadBuffer);
    // A request without a body is already done here and goes straight on, with no 100 Continue
    // even if it asked for one.
    if (!head_.expectsContinue || bodyParser_->is_done()) return readBody();
    // A member rather than a local, because the asynchronous write refers to it until it
    // completes.
    continue_.emplace(http::status::continue_, 11);
    expireAt(std::min(Clock::now() + settings_.answerTimeout, start_ + settings_.requestTimeout));
    http::async_write(stream_, *continue_, [self = shared_from_this()](const boost::system::error_code& writeError, std::size_t) {
      if (writeError || self->closed_) return;
      self->readBody();
    });
  }

  // Copies everything out of the parser, which onHead() gives up soon after, while a worker may
  // read `head_` much later. Repeated fields each keep their own entry, in order.
  void readHead() {
    const auto& request = headParser_->get();
    head_.method = std::string(request.method_string());
    head_.target = std::string(request.target());
    head_.peer = peer_;
    for (const auto& field : request) head_.fields.push_back({std::string(field.name_string()), std::string(field.value())});
    if (const auto length = headParser_->content_length()) head_.contentLength = *length;
    head_.chunked = headParser_->chunked();
    head_.expectsContinue = beast::iequals(request[http::field::expect], "100-continue");
  }

  void readBody() {
    if (bodyParser_->is_done()) return handle();
    // Each read renews the silence limit but never passes the request's own deadline: with 30 s
    // and 300 s, a read begun at 100 s may wait until 130 s, one begun at 290 s only until 300 s.
    expireAt(std::min(Clock::now() + settings_.bodySilence, start_ + settings_.requestTimeout));
    http::async_read_some(stream_, buffer_, *bodyParser_,
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                            self->onBody(error);
                          });
  }

  void onBody(const boost::system::error_code& error) {
    const std::uint64_t received = bodyParser_->get().body().size();
    if (closed_) {
      // The handler hears of the drain even when this last read succeeded. Its answer is dropped,
      // as the socket is closed.
      if (state_ == State::Body) core_.handler.refused(&head_, received, ServerRefusal::Stopping);
      return;
    }
    // readBody() and onBody() alternate until the parser reports the body done, and readBody()
    // then hands it over.
    if (!error) return readBody();
    if (error == http::error::body_limit) {
      core_.counts.count(LimitKind::BodyTooLarge);
      return answerEarly(core_.handler.refused(&head_, received, ServerRefusal::BodyTooLarge), 413);
    }
    if (pastDeadline()) {
      // Both limits share one timer, so the clock tells which one ended the wait. The request's
      // own deadline is named when it has passed, even if the silence limit ran out as well.
      const bool whole = Clock::now() >= start_ + settings_.requestTimeout;
      core_.counts.count(whole ? LimitKind::RequestTimeout : LimitKind::BodySilent);
      core_.handler.refused(&head_, received, whole ? ServerRefusal::RequestTimeout : ServerRefusal::BodySilent);
      return;
    }
    if (isParseError(error)) {
      core_.counts.count(LimitKind::Malformed);
      return answerEarly(core_.handler.refused(&head_, received, ServerRefusal::Malformed), 400);
    }
    core_.handler.refused(&head_, received, ServerRefusal::BodyBrokeOff);
  }

  // No deadline runs while the request is queued or handled. The read buffer is freed, but the
  // reservation stays until the answer is back, so the body budget covers waiting and handled
  // bodies too.
  void handle() {
    state_ = State::Handling;
    expireNever();
    std::string body = std::move(bodyParser_->get().body());
    // Taken before the body moves into the task, since answerBusy() needs the size when the queue
    // is full.
    const std::uint64_t bytes = body.size();
    bodyParser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    // The task's reference keeps the session alive while nothing is pending on its stream.
    const bool queued = core_.pool->tryPost([self = shared_from_this(), body = std::move(body)]() mutable {
      HttpAnswer answer = self->answerFromHandler(std::move(body));
      // The worker touches only `head_`, which no longer changes, and the handler. Everything else
      // of the session belongs to the strand, so the answer is sent from there.
      net::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        // Zeroed as it is given back, so the destructor does not return the same bytes twice.
        self->core_.memory.give(std::exchange(self->reserved_, 0));
        self->answer(std::move(answer), false);
      });
    });
    if (!queued) answerBusy(bytes, false);
  }

  HttpAnswer answerFromHandler(std::string body) {
    try {
      return core_.handler.handle(head_, std::move(body));
    } catch (const std::exception&) {
      // An exception from the handler becomes a plain 500, so the client still gets an answer and
      // the worker goes on.
      return HttpAnswer{500, R"({"ok":false,"error":"the server failed"})", "application/json", {}};
    }
  }

  void answerBusy(std::uint64_t bytes, bool beforeBody) {
    core_.counts.count(LimitKind::Busy);
    HttpAnswer busy = withRetryAfter(core_.handler.refused(&head_, bytes, ServerRefusal::Busy), settings_.retryAfter);
    // The status is fixed here whatever refused() returned; the handler shapes only the rest of
    // the answer.
    busy.status = 503;
    answer(std::move(busy), beforeBody);
  }

  void answerEarly(HttpAnswer refusal, int status) {
    refusal.status = status;
    answerEarly(std::move(refusal));
  }
  // `this->` is needed because the parameter hides the method of the same name.
  void answerEarly(HttpAnswer answer) { this->answer(std::move(answer), true); }

  // How much of the body the client may still send after an early answer: none when it waits for
  // 100 Continue, the rest of a declared length, else up to a bound.
  std::uint64_t bodyStillComing() const {
    const std::uint64_t bound = settings_.bodyLimit + settings_.headLimit;
    // Without a whole head, within a body or with chunks, the remainder is unknown and the bound
    // applies: 6307840 bytes with the default limits.
    if (head_.method.empty() || bodyParser_ || head_.chunked) return bound;
    if (head_.expectsContinue || !head_.contentLength) return 0;
    const std::uint64_t declared = std::min(*head_.contentLength, bound);
    // Body bytes that came along with the head are already in the buffer: of 100000 declared with
    // 4000 buffered, 96000 are still to come. The inner minimum prevents wrapping when more is
    // buffered than was declared.
    return declared - std::min<std::uint64_t>(declared, buffer_.size());
  }

  // Sends the answer and closes; `linger`: the client may still be sending its body.
  void answer(HttpAnswer answer, bool linger) {
    if (closed_) return;
    state_ = State::Answering;
    if (answer.status < 100 || answer.status > 999) answer = HttpAnswer{500, {}, {}, {}};
    // These statuses carry no body, whatever the handler gave.
    if (answer.status / 100 == 1 || answer.status == 204 || answer.status == 304) answer.body.clear();
    response_.emplace(static_cast<http::status>(answer.status), 11);
    // set() replaces a field of the same name, so the last of several wins, and for an answer with
    // a body `contentType` wins over a Content-Type among the headers.
    for (HeaderField& field : answer.headers) response_->set(field.name, field.value);
    if (!answer.body.empty()) response_->set(http::field::content_type, answer.contentType);
    response_->body() = std::move(answer.body);
    response_->keep_alive(false);
    // Derives the length field from the body, so it must come after the body is in place.
    response_->prepare_payload();
    // Applies to answers begun after the drain deadline; one already being written keeps the time
    // it was given.
    const auto allowed = core_.pastDrainDeadline ? std::chrono::milliseconds(1000) : settings_.answerTimeout;
    expireAt(Clock::now() + allowed);
    const std::uint64_t toDrop = linger ? bodyStillComing() : 0;
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), toDrop](const boost::system::error_code& error, std::size_t) {
                        if (error || self->closed_) return;
                        self->response_.reset();
                        self->state_ = State::Closing;
                        // One deadline covers both the dropping and the TLS shutdown. It is not
                        // renewed per read, so a client that keeps sending cannot hold the
                        // connection longer.
                        self->expireAt(Clock::now() + self->settings_.lingerTimeout);
                        self->lingerThenShutDown(toDrop);
                      });
  }

  // Reads and drops what the client still sends of a body answered early, within bounds, so that
  // its own send does not meet a reset before it reads the answer.
  void lingerThenShutDown(std::uint64_t toDrop) {
    if (toDrop == 0) return shutDown();
    scratch_.resize(16 * 1024);
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this(), toDrop](const boost::system::error_code& error, std::size_t read) {
                              if (error || self->closed_) return;
                              // With 40000 bytes to drop and full reads of 16384, the remainder
                              // goes 23616, 7232, 0, and then the shutdown begins.
                              self->lingerThenShutDown(toDrop - std::min<std::uint64_t>(toDrop, read));
                            });
  }

  void shutDown() {
    // The connection closes whether or not the client completes the TLS shutdown; the linger
    // deadline ends the wait for a silent one.
    stream_.async_shutdown([self = shared_from_this()](const boost::system::error_code&) { self->close(); });
  }

  ServerCore& core_;
  const HttpsServerSettings& settings_;
  TlsStream stream_;
  net::steady_timer deadlineTimer_;
  const std::string peer_;
  const Clock::time_point start_;
  Clock::time_point deadline_;
  // Bytes read but not yet parsed. It passes from the head's parser to the body's, so body bytes
  // that arrived early are not lost.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> headParser_;
  std::size_t headBytes_ = 0;  // of the head, taken by its parser
  std::optional<http::request_parser<http::string_body>> bodyParser_;
  std::optional<http::response<http::empty_body>> continue_;
  std::optional<http::response<http::string_body>> response_;
  std::vector<char> scratch_;
  RequestHead head_;
  std::uint64_t reserved_ = 0;  // of the body memory
  State state_ = State::Handshake;
  bool closed_ = false;
};

}  // namespace

void ServerCore::listen() {
  tcp::resolver resolver(io);
  boost::system::error_code error;
  const auto endpoints = resolver.resolve(settings.host, std::to_string(settings.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error || endpoints.empty()) {
    throw std::runtime_error("cannot listen on " + settings.host + " port " + std::to_string(settings.port) +
                             ": the address does not resolve");
  }
  // Only the first address the name resolves to is used.
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor.open(endpoint.protocol(), error);
  // Restarting while old connections linger in TIME_WAIT is allowed; two listeners on one address
  // are not (no SO_REUSEPORT).
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error == net::error::address_in_use) {
    throw AddressInUse("cannot listen on " + settings.host + " port " + std::to_string(settings.port) +
                       ": address already in use");
  }
  if (error) {
    throw std::runtime_error("cannot listen on " + settings.host + " port " + std::to_string(settings.port) + ": " +
                             error.message());
  }
  // Read back from the socket, because with port 0 the system has chosen one.
  port = acceptor.local_endpoint().port();
}

void ServerCore::accept() {
  // Each connection gets a new strand for its socket, and the session's stream and timer run on
  // it. One accept is pending at a time; onAccept() starts the next.
  acceptor.async_accept(net::make_strand(io), [this](const boost::system::error_code& error, tcp::socket socket) {
    onAccept(error, std::move(socket));
  });
}

void ServerCore::onAccept(const boost::system::error_code& error, tcp::socket socket) {
  if (!acceptor.is_open()) return;
  if (error) {
    // Out of descriptors or memory for a moment: try again shortly rather than spin.
    auto retry = std::make_shared<net::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
    // The handler's copy of the pointer keeps the timer alive until it fires.
    retry->async_wait([this, retry](const boost::system::error_code&) {
      if (acceptor.is_open()) accept();
    });
    return;
  }
  boost::system::error_code addressError;
  const tcp::endpoint remote = socket.remote_endpoint(addressError);
  // The address cannot be read when the client has already gone. Such connections share the name
  // "-", and so also one count under a limit per address.
  std::string peer = addressError ? std::string("-") : remote.address().to_string();
  switch (limits.admit(peer)) {
    case Admission::Admitted: {
      auto session = std::make_shared<Session>(*this, std::move(socket), std::move(peer));
      // From here the session owns the admitted slot. If the server is stopping it is not started,
      // and its destructor returns the slot.
      if (enlist(session)) session->start();
      break;
    }
    case Admission::OverTotal:
      counts.count(LimitKind::ConnectionLimit);
      break;  // the socket closes as it goes
    case Admission::OverAddress:
      counts.count(LimitKind::AddressLimit);
      break;
  }
  accept();
}

void ServerCore::logLimits() {
  logTimer.expires_after(settings.limitLogInterval);
  logTimer.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    if (auto line = counts.takeLine(); line && limitLog) limitLog(*line);
    logLimits();
  });
}

// The flag is tested under the same lock as the insertion, so a session is either in the table
// when stop() looks or is refused.
bool ServerCore::enlist(const std::shared_ptr<Session>& session) {
  const std::lock_guard lock(sessionsMutex);
  if (stopping) return false;
  sessions.emplace(session.get(), session);
  return true;
}

void ServerCore::leave(Session* session) {
  {
    const std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
  }
  sessionsChanged.notify_all();
}

std::vector<std::shared_ptr<Session>> ServerCore::sessionsNow() {
  std::vector<std::shared_ptr<Session>> now;
  const std::lock_guard lock(sessionsMutex);
  for (const auto& [address, session] : sessions) {
    // The references are collected and returned, so none is dropped under the lock: a last one
    // would run the session's destructor, whose leave() takes the same mutex and would deadlock.
    // Sessions already being destroyed are skipped.
    if (auto alive = session.lock()) now.push_back(std::move(alive));
  }
  return now;
}

void ServerCore::stop() {
  const auto deadline = Clock::now() + settings.drainTimeout;
  {
    const std::lock_guard lock(sessionsMutex);
    stopping = true;
  }
  std::promise<void> closed;
  // The acceptor is closed on its own strand, where accepts complete, and the wait makes sure no
  // session is added afterwards. That takes a running I/O thread, so stop() must not be called
  // from one.
  net::post(acceptor.get_executor(), [this, &closed] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();
  net::post(logTimer.get_executor(), [this] { logTimer.cancel(); });
  // Each session is told on its own strand; the last reference may go on any thread, never under
  // the sessions' lock.
  const auto tellEach = [this](void (Session::*what)()) {
    for (auto& session : sessionsNow()) {
      net::post(session->executor(), [session, what] { ((*session).*what)(); });
    }
  };
  tellEach(&Session::drain);
  std::unique_lock lock(sessionsMutex);
  if (!sessionsChanged.wait_until(lock, deadline, [this] { return sessions.empty(); })) {
    // tellEach() takes this mutex itself, so it has to be free here.
    lock.unlock();
    // Set before the sessions are told, so an answer begun from now on gets the short time.
    pastDrainDeadline = true;
    tellEach(&Session::drainDeadlinePassed);
    lock.lock();
    // No time limit here: a request being handled is waited for until the handler returns.
    sessionsChanged.wait(lock, [this] { return sessions.empty(); });
  }
  lock.unlock();
  pool.reset();
  // Logs what was counted since the last interval, which would otherwise be lost.
  if (auto line = counts.takeLine(); line && limitLog) limitLog(*line);
  keepRunning.reset();
  io.stop();
  // Clearing the jthreads joins them; io.stop() has made their run() return.
  ioThreads.clear();
}

HttpsServer::HttpsServer(const HttpsServerSettings& settings, RequestHandler& handler, LimitLog limitLog)
    : core_(std::make_shared<ServerCore>(settings, handler, std::move(limitLog))) {
  // Everything that can be refused comes before the I/O threads start: settings, certificate,
  // descriptors and address. The accept and timer queued below wait until those threads run the
  // context.
  checkSettings(settings);
  core_->tls = makeTlsContext(settings);
  raiseDescriptorLimitFor(settings.maxConnections);
  core_->listen();
  // hardware_concurrency() may return 0 when unknown: 0 or 1 gives 2 workers, 8 gives 8.
  const std::size_t workers =
      settings.workers != 0 ? settings.workers : std::max<std::size_t>(2, std::thread::hardware_concurrency());
  core_->pool.emplace(workers, settings.queuedRequests);
  core_->accept();
  core_->logLimits();
  for (std::size_t i = 0; i < settings.ioThreads; ++i) core_->ioThreads.emplace_back([core = core_.get()] { core->io.run(); });
}

HttpsServer::~HttpsServer() { stop(); }

int HttpsServer::port() const noexcept { return core_->port; }

std::size_t HttpsServer::connections() const noexcept { return core_->limits.open(); }

void HttpsServer::stop() {
  // Held for the whole stop, so a second caller returns only after the first has finished.
  const std::lock_guard lock(core_->stopMutex);
  if (core_->stopped) return;
  core_->stopped = true;
  core_->stop();
}

std::optional<std::string_view> RequestHead::field(std::string_view name) const {
  for (const HeaderField& candidate : fields) {
    // The sizes are compared first because strncasecmp looks only at the given length: "Host"
    // would otherwise match a field named "Host-Id". The returned view points into this head and
    // lasts only as long as that field's value.
    if (candidate.name.size() == name.size() && strncasecmp(candidate.name.data(), name.data(), name.size()) == 0) {
      return std::string_view(candidate.value);
    }
  }
  return std::nullopt;
}

}  // namespace orn::server
