/*
 * Sends one HTTP request to the class server and gives back what came, blocking until it is done.
 * request takes the base URL apart, builds the message and opens a plain or a TLS connection;
 * exchange then does the same work on either. Failures while connecting or exchanging do not throw
 * but end up in the reply's error text.
 */
#include "client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = boost::asio::ssl;

namespace {

// r is filled only after the whole answer has been read, so a connection that breaks halfway
// leaves the status at 0.
template <class Stream>
void exchange(Stream& stream, const http::request<http::string_body>& req, Reply& r) {
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 200 MB, as Beast stops a response at 8 MB by default and a pack can be larger.
  parser.body_limit(200u << 20);
  http::read(stream, buffer, parser);
  r.status = static_cast<int>(parser.get().result_int());
  r.etag = std::string(parser.get()[http::field::etag]);
  r.body = std::move(parser.get().body());
}

}  // namespace

Reply request(const std::string& base, http::verb method, const std::string& path, const std::string& key,
              const std::string& body, const std::string& etag) {
  Reply r;
  const bool tls = base.rfind("https://", 0) == 0;
  // base must start with one of the two schemes, as 7 or 8 characters are cut off unseen. From
  // "host:8443/class/" the steps below make the prefix "/class", the port "8443" and the host
  // "host".
  std::string rest = base.substr(tls ? 8 : 7);
  const size_t slash = rest.find('/');
  std::string prefix = slash == std::string::npos ? "" : rest.substr(slash);
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  std::string host = rest.substr(0, slash), port = tls ? "443" : "80";
  const size_t colon = host.rfind(':');
  // A colon with a "]" after it belongs to an IPv6 address, not to a port.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  // The resolver and the certificate check want an IPv6 address without its brackets.
  const std::string bare = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  http::request<http::string_body> req(method, prefix + path, 11);
  req.set(http::field::host, host);
  req.set(http::field::user_agent, "spellpondervat-sync");
  if (!key.empty()) req.set(http::field::authorization, "Bearer " + key);
  if (!etag.empty()) req.set(http::field::if_none_match, etag);
  if (method == http::verb::post) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  // Sets Content-Length from the body, so it must come after the body is in place.
  req.prepare_payload();
  try {
    boost::asio::io_context io;
    const auto addresses = boost::asio::ip::tcp::resolver(io).resolve(bare, port);
    if (!tls) {
      beast::tcp_stream stream(io);
      stream.expires_after(std::chrono::seconds(30));
      stream.connect(addresses);
      exchange(stream, req, r);
      beast::error_code ec;
      // The answer is already there, so an error in closing is ignored.
      stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
      return r;
    }
    // The system's certificate authorities (or SSL_CERT_FILE), and the server's name checked.
    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification(bare));
    // Names the host in the handshake, so that a server with several sites can pick the right
    // certificate.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), bare.c_str()))
      throw beast::system_error(
          beast::error_code(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()));
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(stream).connect(addresses);
    stream.handshake(ssl::stream_base::client);
    exchange(stream, req, r);
    beast::error_code ec;
    // Many servers drop the connection without the TLS goodbye; that must not spoil an answer
    // already read.
    stream.shutdown(ec);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}
