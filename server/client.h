// A small HTTP client for the class server's API: one request on a connection of its own.
#ifndef SERVER_CLIENT_H
#define SERVER_CLIENT_H

#include <boost/beast/http/verb.hpp>

#include <string>

struct Reply {
  int status = 0;  // 0: no answer
  std::string body, etag, error;
};

// method path (after the prefix of base, an http:// or https:// URL) with the key as its bearer
// token, the body as JSON for a POST, and etag as If-None-Match when given; waits up to 30 s.
// https checks the server's certificate and name against the system's authorities (OpenSSL's
// default paths, so SSL_CERT_FILE too).
Reply request(const std::string& base, boost::beast::http::verb method, const std::string& path, const std::string& key,
              const std::string& body, const std::string& etag = "");

#endif
