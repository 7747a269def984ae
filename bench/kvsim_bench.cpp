// What one simulated driver request costs through the kernel seam
// (SimKernel::ioctl, the simulator in this process) on a writable copy of
// the lab: a parameter read that changes nothing, requests that change the
// state, and both again after many requests were made before.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "request_builder.h"
#include "scenario_copy.h"
#include "sim_kernel.h"

namespace {

using kvsim::test::lockRequest;
using kvsim::test::newerParam;

constexpr int kPriorRequests = 100000;

// The lab's family-4 controller ("nessa", /dev/kva15) opened as the library does.
class LabDevice {
public:
  explicit LabDevice(int priorRequests = 0) : copy_(KVSIM_LAB_SCENARIO), kernel_(copy_.path(), 4242) {
    if (kernel_.makeCharNode("/dev/kva15", 0600, 253, 15) != 0) throw std::runtime_error("cannot create /dev/kva15");
    fd_ = kernel_.open("/dev/kva15", O_RDWR);
    if (fd_ < 0) throw std::runtime_error("cannot open /dev/kva15");
    for (int i = 0; i < priorRequests; ++i) readSerial();
  }
  ~LabDevice() { kernel_.close(fd_); }

  // Table 0x402 parameter 9, the controller's serial number (20 bytes).
  void readSerial() {
    static const std::vector<std::uint8_t> request = newerParam(0x52, 0x402, 9, 20);
    send(request);
  }
  void writeSerial(const char* serial) {
    std::vector<std::uint8_t> request = newerParam(0x53, 0x402, 9, 20);
    std::memcpy(request.data() + 1544, serial, std::strlen(serial));
    send(request);
  }
  void lockAndUnlock() {
    static const std::vector<std::uint8_t> lock = lockRequest(0x106, 5000), unlock = lockRequest(0x107, 0);
    send(lock);
    send(unlock);
  }

private:
  void send(const std::vector<std::uint8_t>& request) {
    buffer_ = request;
    const unsigned long code = request[0] | (request[1] << 8) | (request[2] << 16);
    if (kernel_.ioctl(fd_, code, buffer_.data()) != 0 || buffer_[4] != 0 || buffer_[512 + 132] != 0)
      throw std::runtime_error("the simulated request failed");
  }

  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

void readOn(benchmark::State& state, LabDevice& device) {
  for (auto _ : state) device.readSerial();
}

void writeOn(benchmark::State& state, LabDevice& device) {
  // Two values in turn, so that every write changes the state.
  bool first = true;
  for (auto _ : state) {
    device.writeSerial(first ? "SERIAL-BENCH-A" : "SERIAL-BENCH-B");
    first = !first;
  }
}

void lockOn(benchmark::State& state, LabDevice& device) {
  for (auto _ : state) device.lockAndUnlock();
}

LabDevice& fresh() {
  static LabDevice device;
  return device;
}

LabDevice& used() {
  static LabDevice device(kPriorRequests);
  return device;
}

void ParameterRead(benchmark::State& state) { readOn(state, fresh()); }
void ParameterWrite(benchmark::State& state) { writeOn(state, fresh()); }
void LockUnlockPair(benchmark::State& state) { lockOn(state, fresh()); }
void ParameterReadAfter100kRequests(benchmark::State& state) { readOn(state, used()); }
void ParameterWriteAfter100kRequests(benchmark::State& state) { writeOn(state, used()); }
void LockUnlockPairAfter100kRequests(benchmark::State& state) { lockOn(state, used()); }

// Medians over repetitions: a busy machine makes single runs noisy.
#define KV_REQUEST_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true)

KV_REQUEST_BENCHMARK(ParameterRead);
KV_REQUEST_BENCHMARK(ParameterWrite);
KV_REQUEST_BENCHMARK(LockUnlockPair);
KV_REQUEST_BENCHMARK(ParameterReadAfter100kRequests);
KV_REQUEST_BENCHMARK(ParameterWriteAfter100kRequests);
KV_REQUEST_BENCHMARK(LockUnlockPairAfter100kRequests);

}  // namespace
