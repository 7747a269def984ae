// The stand-in for one controller's driver: takes the ioctl buffer exactly as
// the library lays it out, answers driver statuses, the driver lock and the
// event requests itself, and passes command packets to the controller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "json.h"
#include "request_log.h"
#include "sim_controller.h"

namespace kvsim {

// Newer-family driver statuses.
constexpr std::uint32_t kStatusNotLocked = 0x1001;
constexpr std::uint32_t kStatusAlreadyLocked = 0x1002;
constexpr std::uint32_t kStatusNoMoreEvents = 0x1003;

// Largest data length a request may announce.
constexpr std::uint32_t kLargestRequestData = 16u << 20;

class SimDriver {
public:
  // scenario: the whole state; controller: the controller behind the node.
  SimDriver(Json& scenario, Json& controller, const SimContext& context);

  // Returns 0, or -1 with error set to an errno value, like the ioctl.
  int ioctl(unsigned long request, std::uint8_t* buffer, int& error);
  // The request as it reached the controller's node, with its outcome; none
  // when the buffer could not be read as a request.
  std::optional<LoggedRequest>& logged() { return logged_; }

private:
  int newerRequest(unsigned long request, std::uint8_t* buffer, int& error);
  int olderRequest(unsigned long request, std::uint8_t* buffer, int& error);
  void logRequest(unsigned long request, std::span<const std::uint8_t> header, std::span<const std::uint8_t> packet,
                  std::span<const std::uint8_t> data);
  std::uint32_t lock(std::span<const std::uint8_t> data);
  std::uint32_t unlock();
  void compatibilityData(std::span<std::uint8_t> data) const;
  std::uint32_t event(std::uint32_t code, std::span<std::uint8_t> data) const;

  Json& scenario_;
  Json& controller_;
  SimContext context_;
  std::string driverName_;
  std::optional<LoggedRequest> logged_;
};

}  // namespace kvsim
