/*
 * Keeps failed tries in one queue, oldest first, and beside it a count per client that must agree
 * with the queue. The public methods each take the lock; forgetOld does not, so its callers must
 * hold it already. wait only works out a delay: a try counts once failed is called, and succeeded
 * takes the client's name off its entries.
 */
#include "throttle.h"

#include <algorithm>

Throttle::Throttle(size_t perClient_, size_t overall_, std::chrono::seconds window_)
    : perClient(perClient_), overall(overall_), window(window_) {}

void Throttle::forgetOld(Clock::time_point now) {
  while (!failures.empty() && now - failures.front().first >= window) {
    const auto found = byClient.find(failures.front().second);
    if (found != byClient.end() && --found->second == 0) byClient.erase(found);
    failures.pop_front();
  }
}

long long Throttle::wait(const std::string& client, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock);
  forgetOld(now);
  const auto mine = byClient.find(client);
  Clock::time_point until = now;
  // The wait ends when fewer than overall entries remain. With overall 5 and 7 failures, that is
  // when index 2 expires, leaving 4.
  if (failures.size() >= overall) until = failures[failures.size() - overall].first + window;
  if (mine != byClient.end() && mine->second >= perClient) {
    // The client's oldest failure that still counts against it.
    size_t seen = 0;
    for (auto it = failures.rbegin(); it != failures.rend(); ++it)
      if (it->second == client && ++seen == perClient) until = std::max(until, it->first + window);
  }
  if (until <= now) return 0;
  // The cast cuts fractions off, so one is added: 2.3 seconds left gives 3, and a refusal never
  // gives 0.
  return std::chrono::duration_cast<std::chrono::seconds>(until - now).count() + 1;
}

void Throttle::failed(const std::string& client, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock);
  forgetOld(now);
  failures.emplace_back(now, client);
  ++byClient[client];
}

void Throttle::succeeded(const std::string& client) {
  std::lock_guard<std::mutex> hold(lock);
  // Its entries stay in the overall count, under a name no client has.
  for (auto& f : failures)
    if (f.second == client) f.second.clear();
  byClient.erase(client);
  if (!failures.empty())
    byClient[""] = static_cast<size_t>(
        std::count_if(failures.begin(), failures.end(), [](const auto& f) { return f.second.empty(); }));
}

std::string clientOf(const std::string& peer, const std::string& forwardedFor) {
  // A remote peer can write anything in the header, so it is read only when the peer is this
  // machine.
  const bool local = peer == "127.0.0.1" || peer == "::1" || peer.rfind("::ffff:127.", 0) == 0;
  if (!local || forwardedFor.empty()) return peer;
  std::string last = forwardedFor.substr(forwardedFor.rfind(',') + 1);
  last.erase(0, last.find_first_not_of(' '));
  last.erase(last.find_last_not_of(' ') + 1);
  return last.empty() ? peer : last;
}
