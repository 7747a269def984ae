// The threads a test starts beside its own (scripted servers, clients that
// trickle), stopped and joined however the test ends. A failed ASSERT
// returns from the test at once; a std::thread still joinable when it is
// destroyed would end the whole test program, leaving what the test started
// behind and the tests after it unrun.
#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvtest {

class HelperThreads {
public:
  // stop makes every thread return soon: it sets the flags the threads poll
  // and shuts down what they block on.
  explicit HelperThreads(std::function<void()> stop) : stop_(std::move(stop)) {}
  ~HelperThreads() { stopAndJoin(); }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Runs work on a new thread; its result, or what it threw, comes through
  // the future, which (unlike one from std::async) does not wait for the
  // thread when it is destroyed: the wait is this object's, after stop.
  template <class Work>
  std::future<std::invoke_result_t<Work&>> start(Work work) {
    std::packaged_task<std::invoke_result_t<Work&>()> task(std::move(work));
    std::future<std::invoke_result_t<Work&>> result = task.get_future();
    threads_.emplace_back(std::move(task));
    return result;
  }

  // Stops the threads started so far and waits for them to end; with none
  // left, stop is not called again.
  void stopAndJoin() {
    if (threads_.empty()) return;
    if (stop_) stop_();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

private:
  std::function<void()> stop_;
  std::vector<std::thread> threads_;
};

}  // namespace kvtest
