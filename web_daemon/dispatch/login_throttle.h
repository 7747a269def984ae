// Slows password guessing per client address: after a failed login the
// address must wait (1 s, doubling with each further failure up to 30 s)
// before its next attempt is checked; attempts within that time are refused
// without looking at the password. Every loopback address (127.0.0.0/8, ::1)
// is one client, so a local process cannot multiply its allowance by
// choosing among them. Other addresses are never slowed. Used on the
// dispatch thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

class LoginThrottle {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstPenalty{1000};
  static constexpr std::chrono::milliseconds kLongestPenalty{30000};
  // An address without a failure for this long starts again at the first penalty.
  static constexpr std::chrono::minutes kForgetAfter{5};
  // Addresses remembered at once; beyond it the longest forgiven go first.
  static constexpr std::size_t kAddresses = 4096;

  // The clock is replaceable for tests.
  explicit LoginThrottle(std::function<Clock::time_point()> clock = &Clock::now);

  // How much longer attempts from the address are refused unchecked (zero: check it).
  std::chrono::milliseconds refusedFor(const std::string& address) const;
  // Notes a failed attempt; the penalty that now applies to the address.
  std::chrono::milliseconds failed(const std::string& address);
  // A successful login clears the address's record.
  void succeeded(const std::string& address);
  void clear() { entries_.clear(); }

  // The record an address is kept under: "loopback" for every loopback
  // address, otherwise the address itself.
  static std::string key(const std::string& address);

private:
  struct Entry {
    std::chrono::milliseconds penalty{0};
    Clock::time_point lastFailure;
    Clock::time_point refusedUntil;
  };
  void makeRoom(Clock::time_point now);

  std::function<Clock::time_point()> clock_;
  std::unordered_map<std::string, Entry> entries_;
};

// The answer to a login refused during a penalty: how long to wait, in whole
// seconds rounded up.
std::string throttled_login_text(std::chrono::milliseconds left);
