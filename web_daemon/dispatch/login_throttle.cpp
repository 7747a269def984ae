/*
 * Keeps one record per client key. failed sets or doubles the penalty and stamps when it ends;
 * refusedFor reads how much of it is left; succeeded drops the record. Keys come from key, which
 * folds every loopback address into one record. When a new key arrives and the map already holds
 * kAddresses records, makeRoom first drops records idle past kForgetAfter and then the oldest
 * ones. All times come from the injected clock.
 */
#include "dispatch/login_throttle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

LoginThrottle::LoginThrottle(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

std::string LoginThrottle::key(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127 ? "loopback" : address;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return "loopback";
    if (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127) return "loopback";
  }
  return address;
}

std::chrono::milliseconds LoginThrottle::refusedFor(const std::string& address) const {
  const auto it = entries_.find(key(address));
  if (it == entries_.end()) return std::chrono::milliseconds(0);
  const Clock::time_point now = clock_();
  if (now >= it->second.refusedUntil) return std::chrono::milliseconds(0);
  // Rounded up, so 1.5 ms left reports 2 ms and never zero while the penalty runs.
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.refusedUntil - now);
}

std::chrono::milliseconds LoginThrottle::failed(const std::string& address) {
  const Clock::time_point now = clock_();
  const std::string k = key(address);
  auto it = entries_.find(k);
  if (it == entries_.end()) {
    makeRoom(now);
    it = entries_.emplace(k, Entry{}).first;
  }
  Entry& e = it->second;
  // Failures close together give penalties of 1, 2, 4, 8 and 16 s, then 30 s, and stay capped at
  // 30 s. A gap over five minutes since the last failure restarts at 1 s.
  if (e.penalty.count() == 0 || now - e.lastFailure > kForgetAfter)
    e.penalty = kFirstPenalty;
  else
    e.penalty = std::min(e.penalty * 2, kLongestPenalty);
  e.lastFailure = now;
  e.refusedUntil = now + e.penalty;
  return e.penalty;
}

void LoginThrottle::succeeded(const std::string& address) { entries_.erase(key(address)); }

void LoginThrottle::makeRoom(Clock::time_point now) {
  if (entries_.size() < kAddresses) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.lastFailure > kForgetAfter)
      it = entries_.erase(it);
    else
      ++it;
  }
  // When every record is recent, the one with the earliest last failure is erased, repeatedly,
  // until a slot is free.
  while (entries_.size() >= kAddresses) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailure < b.second.lastFailure;
    });
    entries_.erase(oldest);
  }
}

std::string throttled_login_text(std::chrono::milliseconds left) {
  // Adding 999 rounds up to whole seconds, with at least 1: 1500 ms gives 2 seconds, 0 ms gives 1
  // second.
  const long long seconds = std::max<long long>(1, (left.count() + 999) / 1000);
  return "Too many failed logins from this address: wait " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds") + ", then log in again";
}
