// Guessing a secret (the teacher's password, a child's three pictures) made slow: failed tries
// are counted per client and in all, and after too many within the window further tries are
// refused until the oldest of them leaves it. In memory: each server process counts its own.
#ifndef SERVER_THROTTLE_H
#define SERVER_THROTTLE_H

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  // perClient failures of one client, or overall failures of all, within window refuse.
  Throttle(size_t perClient, size_t overall, std::chrono::seconds window);
  // 0 when client may try now, else the whole seconds until it may (for Retry-After).
  long long wait(const std::string& client, Clock::time_point now = Clock::now());
  void failed(const std::string& client, Clock::time_point now = Clock::now());
  // A right try forgets the client's failures; the overall count stays.
  void succeeded(const std::string& client);

 private:
  void forgetOld(Clock::time_point now);
  const size_t perClient, overall;
  const std::chrono::seconds window;
  std::mutex lock;
  std::deque<std::pair<Clock::time_point, std::string>> failures;  // oldest first
  std::map<std::string, size_t> byClient;
};

// Who is trying: the peer's address, or the address a proxy on this machine (nginx in front of
// the server) says it forwards, the last of X-Forwarded-For.
std::string clientOf(const std::string& peer, const std::string& forwardedFor);

#endif
