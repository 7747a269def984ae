// The monitor thread: every 15 seconds it drains the event queue of every
// controller into the event files and sends the alert mail of new events.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <string>

#include "kvapi/kvapi.h"

class Settings;

inline constexpr int kMonitoredControllers = 16;
inline constexpr unsigned kMonitorPauseMicroseconds = 15'000'000;

// The handle start-up keeps for the life of the process.
class EventMonitor {
public:
  EventMonitor() = default;
  ~EventMonitor();
  EventMonitor(const EventMonitor&) = delete;
  EventMonitor& operator=(const EventMonitor&) = delete;

  void setSettings(Settings* settings) { settings_ = settings; }
  // 0 the thread runs; 1 it could not be created.
  int start();
  // Cancels the thread (it ends at its pause or a file or socket operation)
  // and waits for it.
  void stop();

private:
  pthread_t thread_{};
  bool running_ = false;
  Settings* settings_ = nullptr;
};

// The thread body; its argument is the Settings pointer. It never returns.
void* monitor_thread_main(void* settings);

// The monitor loop of a daemon that only monitors, run in the main thread:
// the termination signals are taken during the pause, and the loop ends once
// *stop is not 0.
void run_monitor_in_main_thread(Settings* settings, const volatile sig_atomic_t* stop);

// The settings the monitor works with, and the directory of its event files
// (empty: the settings' event directory).
void set_monitor_settings(Settings* settings, std::string eventDirectory = {});

// One poll over the listed controllers: drains each queue into the event
// store. lastSequence and firstEvent hold one entry per listed controller and
// are updated in place. 1 when an enclosure configuration event raised a
// baseline-refresh flag, else 0.
int poll_controller_events(ObjectIdList16 list, uint32_t* lastSequence, uint8_t* firstEvent);

// Entry i is 1 while controller i's enclosure baseline waits to be rebuilt.
std::array<int, kMonitoredControllers>& baseline_refresh_flags();
// 1 once the first enclosure check fell due; only then do configuration
// events raise baseline-refresh flags.
uint8_t& refresh_armed();
