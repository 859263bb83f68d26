#include "http.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// A whole request must arrive within this; an idle kept-alive connection is closed after it.
const std::chrono::seconds requestTimeout(30);

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Handler& h, const BodyLimit& l) : stream(std::move(socket)), handler(h), limit(l) {}
  void start() { read(); }

 private:
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  Response response;
  const Handler& handler;
  const BodyLimit& limit;

  // The header first, then the body within the limit its target allows; the timeout covers both.
  void read() {
    parser.emplace();
    parser->header_limit(32 * 1024);
    stream.expires_after(requestTimeout);
    http::async_read_header(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->onRead(ec);
      self->parser->body_limit(self->limit(std::string(self->parser->get().target())));
      http::async_read(self->stream, self->buffer, *self->parser,
                       [self](beast::error_code e, size_t) { self->onRead(e); });
    });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      send(reply(http::status::payload_too_large, "text/plain; charset=utf-8", "The request is too large.\n"), false);
      return;
    }
    if (ec) {
      // Closed, timed out, or not HTTP: a malformed request gets its 400 when the socket still works.
      if (ec != http::error::end_of_stream && ec != beast::error::timeout && ec != asio::error::eof &&
          ec != asio::error::connection_reset && ec != asio::error::operation_aborted)
        send(reply(http::status::bad_request, "text/plain; charset=utf-8", "Bad request.\n"), false);
      else close();
      return;
    }
    Request request = parser->release();
    Response r;
    try {
      beast::error_code peerError;
      const auto peer = stream.socket().remote_endpoint(peerError);
      r = handler(request, peerError ? std::string() : peer.address().to_string());
    } catch (const std::exception& e) {
      std::cerr << "spellpondervat-server: " << request.method_string() << " " << request.target() << ": " << e.what()
                << std::endl;
      r = reply(http::status::internal_server_error, "text/plain; charset=utf-8", "The server failed.\n");
    }
    r.version(request.version());
    send(std::move(r), request.keep_alive());
  }

  void send(Response r, bool keepAlive) {
    response = std::move(r);
    response.keep_alive(keepAlive);
    response.prepare_payload();
    stream.expires_after(requestTimeout);
    http::async_write(stream, response, [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
      if (!ec && keepAlive) self->read();
      else self->close();
    });
  }

  void close() {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.socket().close(ec);
  }
};

// Each connection gets a strand of its own: its reads, writes and timeout never run at once on
// two of the pool's threads.
void accept(asio::io_context& io, tcp::acceptor& acceptor, const Handler& handler, const BodyLimit& limit) {
  acceptor.async_accept(asio::make_strand(io),
                        [&io, &acceptor, &handler, &limit](beast::error_code ec, tcp::socket socket) {
                          if (!ec) std::make_shared<Session>(std::move(socket), handler, limit)->start();
                          // Out of file descriptors: wait a little instead of spinning.
                          if (ec == asio::error::no_descriptors)
                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                          if (acceptor.is_open()) accept(io, acceptor, handler, limit);
                        });
}

}  // namespace

Response reply(http::status status, const std::string& type, std::string body) {
  Response r(status, 11);
  r.set(http::field::content_type, type);
  r.set(http::field::server, "spellpondervat-server");
  r.set("X-Content-Type-Options", "nosniff");
  r.body() = std::move(body);
  return r;
}

bool serve(const std::string& host, unsigned short port, int threads, const Handler& handler, const BodyLimit& limit,
           std::string& why) {
  // Every connection is a descriptor: take all the system allows.
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  asio::io_context io(threads);
  tcp::acceptor acceptor(io);
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const std::exception& e) {
    why = "cannot listen on " + host + ":" + std::to_string(port) + ": " + e.what();
    return false;
  }
  const tcp::endpoint bound = acceptor.local_endpoint();
  const std::string shown = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                    : bound.address().to_string();
  std::cout << "listening on http://" << shown << ":" << bound.port() << "/" << std::endl;
  // The acceptor is closed by its owner once the threads are done, never from the signal's thread.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  accept(io, acceptor, handler, limit);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : pool) t.join();
  return true;
}
