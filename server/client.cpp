#include "client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;

Reply request(const std::string& base, http::verb method, const std::string& path, const std::string& key,
              const std::string& body, const std::string& etag) {
  Reply r;
  std::string rest = base.substr(7);
  const size_t slash = rest.find('/');
  std::string prefix = slash == std::string::npos ? "" : rest.substr(slash);
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  std::string host = rest.substr(0, slash), port = "80";
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  const std::string bare = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  try {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(boost::asio::ip::tcp::resolver(io).resolve(bare, port));
    http::request<http::string_body> req(method, prefix + path, 11);
    req.set(http::field::host, host);
    req.set(http::field::user_agent, "spellpondervat-sync");
    if (!key.empty()) req.set(http::field::authorization, "Bearer " + key);
    if (!etag.empty()) req.set(http::field::if_none_match, etag);
    if (method == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
    }
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(200u << 20);
    http::read(stream, buffer, parser);
    r.status = static_cast<int>(parser.get().result_int());
    r.etag = std::string(parser.get()[http::field::etag]);
    r.body = std::move(parser.get().body());
    beast::error_code ec;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

