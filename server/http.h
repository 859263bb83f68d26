// The HTTP side of the server: many connections on a few threads (Boost.Beast), each request
// handed whole to one handler. Bodies over the limit are refused with 413, and a connection
// that sends no whole request within the timeout is closed, so idle connections cost no thread.
#ifndef SERVER_HTTP_H
#define SERVER_HTTP_H

#include <boost/beast/http.hpp>

#include <functional>
#include <string>

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// The request and the peer's address.
using Handler = std::function<Response(const Request&, const std::string& peer)>;
// The largest body taken for a request to this target, in bytes; a larger one gets 413 unread.
using BodyLimit = std::function<unsigned long long(const std::string& target)>;

// Listens on host:port (port 0: a free one), says "listening on http://HOST:PORT/" on standard
// output, and serves on threads threads until SIGTERM or SIGINT. False with why when it cannot listen.
bool serve(const std::string& host, unsigned short port, int threads, const Handler& handler, const BodyLimit& limit,
           std::string& why);

// A response with the status, type and body.
Response reply(http::status status, const std::string& type, std::string body);

#endif
