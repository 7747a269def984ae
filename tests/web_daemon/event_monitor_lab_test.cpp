// The monitor's event poll over a small simulated machine (one newer-family
// controller that can post events and one older-series controller): queues
// drained in one poll, next-event mode after the first event, time requests
// dropped, debug events kept out of the text file and the mail, an event
// mailed once, the host time of older events, and the baseline-refresh flags
// of configuration events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <ctime>
#include <string>
#include <vector>

#include "monitor/event_monitor.h"
#include "monitor/event_store.h"
#include "newer_lab.h"
#include "scripted_smtp_server.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

constexpr const char* kVantorSerial = "N6016C0003456";
constexpr const char* kOlderSerial = "T3004A0001234";

Json newerEvent(int seq, int code, int severity, const std::string& parameter, const std::string& message) {
  return Json{{"seq", seq},           {"time", 1000 + seq}, {"code", code},       {"severity", severity},
              {"byte11", 0},          {"byte12", 0},        {"parameter", parameter}, {"message", message}};
}

// Keeps the older-series controller and "vantor" with the given events.
std::function<void(Json&)> machine(Json vantorEvents, Json olderEvents) {
  return [vantorEvents, olderEvents](Json& scenario) {
    Json kept = Json::array();
    for (Json& c : scenario["controllers"]) {
      const std::string name = c.value("name", "");
      if (name == "vantor") c["events"] = vantorEvents;
      if (name == "older") c["events"] = olderEvents;
      if (name == "vantor" || name == "older") kept.push_back(c);
    }
    scenario["controllers"] = kept;
  };
}

class MonitorPoll : public kvtest::NewerLab {
protected:
  explicit MonitorPoll(Json vantorEvents = Json::array(), Json olderEvents = Json::array())
      : NewerLab(machine(std::move(vantorEvents), std::move(olderEvents))) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    set_monitor_settings(&settings, dir.path());
    refresh_armed() = 0;
    baseline_refresh_flags().fill(0);
    list.count = 0;
    EXPECT_EQ(kv_get_controller_list(&list), 0);
    EXPECT_EQ(list.count, 2u);
  }
  ~MonitorPoll() override {
    set_monitor_settings(nullptr);
    refresh_armed() = 0;
  }

  // The position of a slot's controller in the list.
  uint32_t position(uint8_t slot) const {
    const ObjectId id = kvtest::controllerId(slot);
    for (uint32_t i = 0; i < list.count; ++i)
      if (std::memcmp(&list.ids[i], &id, sizeof id) == 0) return i;
    ADD_FAILURE() << "slot " << int(slot) << " not listed";
    return 0;
  }

  int poll() { return poll_controller_events(list, lastSequence, firstEvent); }

  // The records of a controller's record file, newest first.
  std::vector<EventFileRecord> records(const char* serial) const {
    const std::string content = TempDir::readPath(store.binaryPath(serial));
    std::vector<EventFileRecord> out;
    for (std::size_t at = 0; at + kEventRecordSize <= content.size(); at += kEventRecordSize) {
      EventFileRecord r;
      std::memcpy(r.data(), content.data() + at, kEventRecordSize);
      out.push_back(r);
    }
    return out;
  }
  static uint32_t word(const EventFileRecord& r, std::size_t at) {
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  EventStore store{&settings, dir.path()};
  ObjectIdList16 list{};
  uint32_t lastSequence[16] = {};
  uint8_t firstEvent[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

class MonitorBurst : public MonitorPoll {
protected:
  MonitorBurst()
      : MonitorPoll(Json::array({newerEvent(7, 5, 3, "unit=0", "Unit created"),
                                 newerEvent(8, 49, 3, "", "Synchronize host and controller time"),
                                 newerEvent(9, 20, 4, "", "Debug note")})) {}
};

TEST_F(MonitorBurst, BurstIsDrainedInOnePollAndTheNextPollAsksAfterTheLastSequence) {
  const uint32_t vantor = position(kvtest::kVantorSlot);
  EXPECT_EQ(poll(), 0);
  // The time request advanced the sequence number too.
  EXPECT_EQ(lastSequence[vantor], 9u);
  EXPECT_EQ(firstEvent[vantor], 0);

  // The time request is in neither file; the debug event only in the record file.
  std::vector<EventFileRecord> stored = records(kVantorSerial);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(word(stored[0], 13), 20u);
  EXPECT_EQ(stored[0][8], 4);
  EXPECT_EQ(word(stored[1], 13), 5u);
  EXPECT_EQ(word(stored[1], 4), 1007u);
  EXPECT_EQ(TempDir::readPath(store.textPath(kVantorSerial)), "19700101001647 INFORMATION Unit created: unit=0\n");

  // A new event is fetched as the one after sequence 9, and only it is added.
  PostedEventRecord posted;
  std::memset(&posted, 0, sizeof posted);
  posted.code = 0x0055;
  posted.severity = 2;
  std::memcpy(posted.secondText, "Fan failed", 10);
  posted.secondLength = 10;
  ASSERT_EQ(kv_post_event(kvtest::controllerId(kvtest::kVantorSlot), &posted), 0);
  kernel_.clearRequestLog();
  EXPECT_EQ(poll(), 0);
  EXPECT_GT(lastSequence[vantor], 9u);
  stored = records(kVantorSerial);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(word(stored[0], 13), 0x55u);
  EXPECT_EQ(stored[0][8], 2);
}

TEST_F(MonitorPoll, EmptyQueueStaysInFirstEventModeAndWritesNoFile) {
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(poll(), 0);
    for (uint32_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(firstEvent[i], 1) << i;
      EXPECT_EQ(lastSequence[i], 0u) << i;
    }
  }
  EXPECT_TRUE(records(kVantorSerial).empty());
  EXPECT_TRUE(records(kOlderSerial).empty());
}

class MonitorOlder : public MonitorPoll {
protected:
  MonitorOlder() : MonitorPoll(Json::array(), Json::array({Json{{"code", 39}, {"number", 3}}})) {}
};

TEST_F(MonitorOlder, OlderSeriesEventCarriesTheHostTimeOfThePoll) {
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  poll();
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  const std::vector<EventFileRecord> stored = records(kOlderSerial);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_GE(word(stored[0], 4), before);
  EXPECT_LE(word(stored[0], 4), after);
  EXPECT_EQ(word(stored[0], 9), 15u);
  EXPECT_EQ(firstEvent[position(kvtest::kOlderSlot)], 0);
}

class MonitorEnclosureEvents : public MonitorPoll {
protected:
  MonitorEnclosureEvents()
      : MonitorPoll(Json::array({newerEvent(3, 98, 2, "enclosure=1", "Enclosure removed")})) {}
};

TEST_F(MonitorEnclosureEvents, ConfigurationEventRaisesNoFlagBeforeTheFirstEnclosureCheck) {
  EXPECT_EQ(poll(), 0);
  for (int flag : baseline_refresh_flags()) EXPECT_EQ(flag, 0);
  EXPECT_EQ(records(kVantorSerial).size(), 1u);
}

TEST_F(MonitorEnclosureEvents, ConfigurationEventRaisesTheControllersFlagOnceArmed) {
  refresh_armed() = 1;
  EXPECT_EQ(poll(), 1);
  const uint32_t vantor = position(kvtest::kVantorSlot);
  for (uint32_t i = 0; i < kMonitoredControllers; ++i) EXPECT_EQ(baseline_refresh_flags()[i], i == vantor ? 1 : 0) << i;
}

// A mail server that refuses every connection at once with "554" and counts
// the connections: each one is a mail the store handed to the mailer.
class RefusingMailServer {
public:
  RefusingMailServer() {
    listener_ = kvtest::loopback_listener(4, port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        ++connections_;  // before the answer, so a returned mailer has been counted
        ::send(fd, "554 no\r\n", 8, MSG_NOSIGNAL);
        ::close(fd);
      }
    });
  }
  ~RefusingMailServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class MonitorMail : public MonitorPoll {
protected:
  MonitorMail()
      : MonitorPoll(Json::array({newerEvent(4, 9, 1, "port=3", "Drive failed"), newerEvent(5, 20, 4, "", "Debug")})) {
    dir.write("zorim2.conf", "EmailEnable 1\nEmailServer 127.0.0.1\nEmailServerPort " + std::to_string(server.port()) +
                                 "\nEmailSeverity 3\n");
    settings.load();
  }
  RefusingMailServer server;
};

TEST_F(MonitorMail, NewEventIsMailedOnceAndDebugEventsNever) {
  poll();
  EXPECT_EQ(server.connections(), 1) << "the error event only";
  // A monitor that starts again from the first event finds the line in the
  // text file and mails nothing.
  for (uint32_t i = 0; i < list.count; ++i) {
    firstEvent[i] = 1;
    lastSequence[i] = 0;
  }
  poll();
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(records(kVantorSerial).size(), 2u);
}

}  // namespace
