#include "dispatch/login_throttle.h"

#include <algorithm>
#include <utility>

LoginThrottle::LoginThrottle(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

std::chrono::milliseconds LoginThrottle::refusedFor(const std::string& address) const {
  const auto it = entries_.find(address);
  if (it == entries_.end()) return std::chrono::milliseconds(0);
  const Clock::time_point now = clock_();
  if (now >= it->second.refusedUntil) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.refusedUntil - now);
}

std::chrono::milliseconds LoginThrottle::failed(const std::string& address) {
  const Clock::time_point now = clock_();
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    makeRoom(now);
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& e = it->second;
  if (e.penalty.count() == 0 || now - e.lastFailure > kForgetAfter)
    e.penalty = kFirstPenalty;
  else
    e.penalty = std::min(e.penalty * 2, kLongestPenalty);
  e.lastFailure = now;
  e.refusedUntil = now + e.penalty;
  return e.penalty;
}

void LoginThrottle::succeeded(const std::string& address) { entries_.erase(address); }

void LoginThrottle::makeRoom(Clock::time_point now) {
  if (entries_.size() < kAddresses) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.lastFailure > kForgetAfter)
      it = entries_.erase(it);
    else
      ++it;
  }
  while (entries_.size() >= kAddresses) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailure < b.second.lastFailure;
    });
    entries_.erase(oldest);
  }
}
