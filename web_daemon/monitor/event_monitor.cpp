/*
 * Polls the event queue of every controller, from a monitor thread or from the main thread, stores
 * each new event, mails non-debug events when mail is enabled, and hands the enclosure work to
 * EnclosureWatch. MonitorState reads the controller list once and keeps, for each controller, the
 * last sequence read and whether its first event is still to come. Each pass calls
 * poll_controller_events and then EnclosureWatch::afterPoll. The settings and the event directory
 * are shared under monitorSettingsLock and copied out at each poll. refresh_armed and the baseline
 * refresh flags link the two halves: afterPoll arms the flags, a configuration event raises its
 * controller's flag, and the next afterPoll rebuilds that controller's baseline.
 */
#include "monitor/event_monitor.h"

#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <vector>

#include "monitor/enclosure_monitor.h"
#include "monitor/event_store.h"
#include "settings.h"

namespace {

// A time-sync event still advances the sequence, but it is neither stored nor mailed.
constexpr uint16_t kTimeSyncEvent = 49;
constexpr uint16_t kControllerResetEvent = 1;
constexpr uint16_t kEnclosureRemovedEvent = 98;
constexpr uint16_t kEnclosureAddedEvent = 99;
// Events of this severity are written to the binary store only.
constexpr uint8_t kDebugSeverity = 4;

std::mutex monitorSettingsLock;
Settings* monitorSettings = nullptr;
std::string monitorEventDirectory;

// The controllers read once when the loop starts, with their poll state.
struct MonitorState {
  ObjectIdList16 list{};
  std::vector<uint32_t> lastSequence;
  std::vector<uint8_t> firstEvent;
  EnclosureWatch enclosures;

  explicit MonitorState(Settings* settings) {
    list.count = 0;
    // A failed read, or more controllers than kMonitoredControllers, leaves no controllers at all
    // rather than a shortened list.
    if (kv_get_controller_list(&list) != 0 || list.count > kMonitoredControllers) list.count = 0;
    lastSequence.assign(list.count, 0);
    firstEvent.assign(list.count, 1);
    baseline_refresh_flags().fill(0);
    enclosures.start(list, settings);
  }

  void poll() {
    // With an empty list, the event poll is skipped, but afterPoll still runs.
    if (list.count != 0) poll_controller_events(list, lastSequence.data(), firstEvent.data());
    enclosures.afterPoll(list);
  }
};

bool isEnclosureConfigurationEvent(uint16_t code) {
  return code == kControllerResetEvent || code == kEnclosureRemovedEvent || code == kEnclosureAddedEvent;
}

}  // namespace

std::array<int, kMonitoredControllers>& baseline_refresh_flags() {
  static std::array<int, kMonitoredControllers> flags{};
  return flags;
}

uint8_t& refresh_armed() {
  static uint8_t armed = 0;
  return armed;
}

void set_monitor_settings(Settings* settings, std::string eventDirectory) {
  std::lock_guard<std::mutex> guard(monitorSettingsLock);
  monitorSettings = settings;
  monitorEventDirectory = std::move(eventDirectory);
}

// Returns 1 when any baseline refresh flag was raised during this call, and 0 otherwise.
int poll_controller_events(ObjectIdList16 list, uint32_t* lastSequence, uint8_t* firstEvent) {
  Settings* settings = nullptr;
  std::string directory;
  {
    std::lock_guard<std::mutex> guard(monitorSettingsLock);
    settings = monitorSettings;
    directory = monitorEventDirectory;
  }
  // With no settings set yet, the call returns 0 and polls nothing.
  if (settings == nullptr || lastSequence == nullptr || firstEvent == nullptr) return 0;
  EventStore store(settings, directory);
  const uint32_t count = list.count <= kMonitoredControllers ? list.count : 0;
  int raised = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectId id = list.ids[i];
    uint8_t number = 0;
    int32_t family = 0;
    char serial[33] = {};  // 32 characters and their end
    kv_get_controller_number(id, &number);
    kv_get_controller_family(id, &family);
    kv_get_controller_serial(id, serial);
    // The serial is terminated even when all 32 bytes are filled.
    serial[32] = '\0';

    for (;;) {
      EventRecord event{};
      int result = 0;
      // kv_get_first_event is called until it delivers a nonzero code; after that, each read
      // continues from lastSequence.
      if (firstEvent[i] != 0) {
        result = kv_get_first_event(id, &event);
        if (result == 0 && event.code != 0) firstEvent[i] = 0;
      } else {
        result = kv_get_next_event(id, lastSequence[i], &event);
      }
      // A failed read or a code of 0 ends this controller's reads for the pass.
      if (result != 0 || event.code == 0) break;
      lastSequence[i] = event.sequence;
      if (event.code == kTimeSyncEvent) continue;
      // The older series delivers its events without a time.
      if (family == KV_FAMILY_TOLVA) event.time = static_cast<uint32_t>(std::time(nullptr));

      store.appendBinary(number, serial, event, family);
      if (event.severity != kDebugSeverity) {
        // Mail goes out only when the text append returned 0 and mail is enabled.
        if (store.appendText(number, serial, event, family) == 0 && settings->getEmailEnable() == 1)
          store.mailAlert(number, serial, event, family);
      }
      if (refresh_armed() == 1 && isEnclosureConfigurationEvent(event.code)) {
        baseline_refresh_flags()[i] = 1;
        raised = 1;
      }
    }
  }
  return raised;
}

void* monitor_thread_main(void* settings) {
  // Cancellation is taken in the pause only: a cancellation inside a library
  // call or in the middle of an event file's rewrite could leave either half done.
  int previous = 0;
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
  set_monitor_settings(static_cast<Settings*>(settings));
  MonitorState state(static_cast<Settings*>(settings));
  for (;;) {
    state.poll();
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    ::usleep(kMonitorPauseMicroseconds);
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
  }
  return nullptr;
}

// A null stop runs forever. The stop flag is checked again after the poll, so a signal that
// arrives during the poll skips the pause.
void run_monitor_in_main_thread(Settings* settings, const volatile sig_atomic_t* stop) {
  set_monitor_settings(settings);
  MonitorState state(settings);
  sigset_t open;
  sigemptyset(&open);
  while (stop == nullptr || *stop == 0) {
    state.poll();
    if (stop != nullptr && *stop != 0) break;
    // The pause with the termination signals open, so that a signal ends it.
    timespec pause{kMonitorPauseMicroseconds / 1'000'000, 0};
    ::ppoll(nullptr, 0, &pause, &open);
  }
}

EventMonitor::~EventMonitor() { stop(); }

// Calling start again while the thread runs does nothing and returns 0.
int EventMonitor::start() {
  if (running_) return 0;
  if (::pthread_create(&thread_, nullptr, monitor_thread_main, settings_) != 0) return 1;
  running_ = true;
  return 0;
}

void EventMonitor::stop() {
  // Cancellation takes effect only in the thread's pause, so the join waits for the current poll
  // to finish.
  if (!running_) return;
  ::pthread_cancel(thread_);
  ::pthread_join(thread_, nullptr);
  running_ = false;
}
