// The newer family's event log over the simulated lab: walks oldest first
// and newest first, the end of the log (driver statuses 0x1003 and 0x1004),
// the bytes of the requests, posting an event, and the families served.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "families/nessa_family_records.h"
#include "kvapi/kvapi.h"
#include "newer_lab.h"

namespace {

using kvtest::controllerId;
using kvtest::lastError;
using kvsim::Json;

// Three events, sequences 7 to 9: the first has an empty message so its text comes from the
// catalogue, the second sets byte 11 to 4, and the third brings its own firmware message.
void addEvents(Json& scenario) {
  Json& nessa = kvtest::labController(scenario, "nessa");
  nessa["events"] = Json::array({
      Json{{"seq", 7}, {"time", 1000}, {"code", 5}, {"severity", 3}, {"parameter", "unit=0"}, {"message", ""}},
      Json{{"seq", 8}, {"time", 1010}, {"code", 2}, {"severity", 1}, {"byte11", 4}, {"parameter", ""},
           {"message", ""}},
      Json{{"seq", 9}, {"time", 1020}, {"code", 9}, {"severity", 2}, {"parameter", "port=3"},
           {"message", "Drive timed out"}},
  });
}

class EventLog : public kvtest::NewerLab {
protected:
  EventLog() : NewerLab(addEvents) {}
  // Id of the nessa controller, the one addEvents fills.
  const ObjectId nessa = controllerId(kvtest::kNessaSlot);
};

std::vector<uint32_t> sequences(const std::vector<EventRecord>& records) {
  std::vector<uint32_t> out;
  // Unary + reads the packed field into a value, so no reference is bound to it.
  for (const EventRecord& r : records) out.push_back(+r.sequence);
  return out;
}

TEST_F(EventLog, FirstThenNextWalksOldestFirstAndEndsWithCodeZero) {
  std::vector<EventRecord> seen;
  EventRecord r;
  ASSERT_EQ(kv_get_first_event(nessa, &r), 0);
  // Stops at the record with code 0 or after ten records, so a log that never ends cannot loop
  // forever.
  while (r.code != 0 && seen.size() < 10) {
    seen.push_back(r);
    ASSERT_EQ(kv_get_next_event(nessa, r.sequence, &r), 0);
  }
  EXPECT_EQ(sequences(seen), (std::vector<uint32_t>{7, 8, 9}));
  // Event 7 has no message of its own: the catalogue text for code 5, then ': ' and the parameter.
  EXPECT_EQ(std::string(seen[0].message), "(0x04:0x0005): Rebuild completed: unit=0");
  EXPECT_EQ(seen[1].byte11, 4);
  EXPECT_EQ(seen[1].severity, 1);
  EXPECT_EQ(std::string(seen[2].message), "Drive timed out: port=3");
  // "No more events": nothing comes back, the record carries the sequence
  // number sent and the empty-queue text.
  EXPECT_EQ(+r.code, 0);
  EXPECT_EQ(+r.sequence, 9u);
  EXPECT_EQ(std::string(r.message), "(0x04:0x0000): AEN queue empty");
  const auto log = requests("nessa");
  ASSERT_FALSE(log.empty());
  // The last request ended with driver status 0x1003, which the call turned into the empty-queue
  // record and a return of 0.
  EXPECT_EQ(log.back().outcome, "driver status 0x1003");
}

TEST_F(EventLog, LastThenPreviousWalksNewestFirst) {
  std::vector<EventRecord> seen;
  EventRecord r;
  ASSERT_EQ(kv_get_last_event(nessa, &r), 0);
  while (r.code != 0 && seen.size() < 10) {
    seen.push_back(r);
    ASSERT_EQ(kv_get_previous_event(nessa, r.sequence, &r), 0);
  }
  EXPECT_EQ(sequences(seen), (std::vector<uint32_t>{9, 8, 7}));
  // The end record of the backward walk carries 7, the sequence number sent with the last request.
  EXPECT_EQ(+r.sequence, 7u);
}

TEST_F(EventLog, RequestsCarryTheControlCodeAndTheReferenceSequenceNumber) {
  EventRecord r;
  ASSERT_EQ(kv_get_next_event(nessa, 0x01020304, &r), 0);
  ASSERT_EQ(kv_get_first_event(nessa, &r), 0);
  const auto log = requests("nessa");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].request, 0x104u);
  ASSERT_EQ(log[0].header.size(), 24u);
  EXPECT_EQ(log[0].header[0], 0x04);
  EXPECT_EQ(log[0].header[1], 0x01);
  EXPECT_EQ(log[0].dataLength, 112u);
  ASSERT_GE(log[0].data.size(), 112u);
  // The sequence number 0x01020304 goes low byte first into the first 4 of the 112 data bytes with
  // the rest zero, while the first-event request 0x103 sends all 112 as zero.
  EXPECT_EQ((std::vector<uint8_t>(log[0].data.begin(), log[0].data.begin() + 4)),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  for (std::size_t i = 4; i < 112; ++i) ASSERT_EQ(log[0].data[i], 0) << i;
  EXPECT_EQ(log[1].request, 0x103u);
  for (std::size_t i = 0; i < 112; ++i) ASSERT_EQ(log[1].data[i], 0) << i;
  // The packet goes out empty but for the driver's marker.
  for (std::size_t i = 0; i < 1024; ++i) {
    // Byte 124 is skipped as the driver's marker, the 0x80 seen in the pass-through tests.
    if (i != 124) {
      ASSERT_EQ(log[1].packet[i], 0) << i;
    }
  }
}

// No scenario edits, so the lab's nessa controller reports an empty log.
class EmptyEventLog : public kvtest::NewerLab {};

TEST_F(EmptyEventLog, FirstEventOfAnEmptyLogIsTheEmptyQueueRecord) {
  EventRecord r;
  // Filling with 0x5A shows that every checked field was written by the call.
  std::memset(&r, 0x5A, sizeof r);
  ASSERT_EQ(kv_get_first_event(controllerId(kvtest::kNessaSlot), &r), 0);
  EXPECT_EQ(+r.code, 0);
  EXPECT_EQ(+r.sequence, 0u);
  EXPECT_EQ(r.parameterLength, 0);
  EXPECT_EQ(std::string(r.message), "(0x04:0x0000): AEN queue empty");
}

class EventLogFaults : public kvtest::NewerLab {
protected:
  // Adds the three events and a fault that answers request 0x104, the next-event request, with the
  // given driver status.
  explicit EventLogFaults(uint32_t status)
      : NewerLab([status](Json& s) {
          addEvents(s);
          s["faults"].push_back(
              Json{{"kind", "driverStatus"}, {"controller", "nessa"}, {"request", 0x104}, {"status", status}});
        }) {}
};

class ClobberedEventLog : public EventLogFaults {
protected:
  ClobberedEventLog() : EventLogFaults(0x1004) {}
};

TEST_F(ClobberedEventLog, AenClobberStatusEndsTheWalkWithoutFailing) {
  EventRecord r;
  std::memset(&r, 0x5A, sizeof r);
  ASSERT_EQ(kv_get_next_event(controllerId(kvtest::kNessaSlot), 7, &r), 0);
  // Status 0x1004 ends the walk like an empty queue: return 0, code 0 and sequence 7, the number
  // sent.
  EXPECT_EQ(+r.code, 0);
  EXPECT_EQ(+r.sequence, 7u);
  EXPECT_EQ(requests("nessa").back().outcome, "driver status 0x1004");
}

class LockedEventLog : public EventLogFaults {
protected:
  LockedEventLog() : EventLogFaults(0x1002) {}
};

TEST_F(LockedEventLog, OtherDriverStatusesFailAndLeaveTheRecordUntouched) {
  EventRecord r;
  std::memset(&r, 0x5A, sizeof r);
  EXPECT_EQ(kv_get_next_event(controllerId(kvtest::kNessaSlot), 7, &r), -1);
  const ::ApiError e = lastError();
  EXPECT_NE(e.flags & KV_ERR_DRIVER, 0u);
  EXPECT_EQ(e.driverCode, 0x1002);
  // The 0x5A fill still shows in the code field, so nothing was copied on failure.
  EXPECT_EQ(+r.code, 0x5A5A);
}

TEST_F(EventLog, FamiliesServedRefusedAndUntouched) {
  EventRecord r;
  // Every newer family serves the four readers.
  for (uint8_t slot : {kvtest::kNessaSlot, kvtest::kVantorSlot, kvtest::kYelvaSlot, kvtest::kLatestSlot}) {
    EXPECT_EQ(kv_get_last_event(controllerId(slot), &r), 0) << int(slot);
    EXPECT_EQ(kv_get_previous_event(controllerId(slot), 5, &r), 0) << int(slot);
  }
  // The older series has no newest-first walk.
  EXPECT_EQ(kv_get_last_event(controllerId(kvtest::kOlderSlot), &r), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  // An empty slot leaves the record of the previous failure as it was.
  kv::ApiError::failApi(36);
  EXPECT_EQ(kv_get_first_event(controllerId(kvtest::kEmptySlot), &r), -1);
  EXPECT_EQ(lastError().apiCode, 36);
}

// Callers vary only the kind; the first text becomes the parameter and the second the message of
// the event read back.
PostedEventRecord enclosureEvent(uint8_t kind) {
  PostedEventRecord e;
  std::memset(&e, 0, sizeof e);
  e.code = 0x0055;
  e.severity = 2;
  e.kind = kind;
  e.value = 0x10003;
  std::memcpy(e.firstText, "enclosure=3", 11);
  e.firstLength = 11;
  std::memcpy(e.secondText, "Fan failed", 10);
  e.secondLength = 10;
  return e;
}

TEST_F(EventLog, PostedEventIsSentAsOpcode5BAndBecomesTheNewestEvent) {
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
  const PostedEventRecord e = enclosureEvent(2);
  ASSERT_EQ(kv_post_event(vantor, &e), 0);
  const auto log = requests("vantor");
  ASSERT_EQ(log.size(), 1u);
  const auto& p = log[0].packet;
  EXPECT_EQ(log[0].request, 0x108u);
  EXPECT_EQ(p[128], 0x5B);
  EXPECT_EQ(p[129], 4);  // two-word scatter-gather entries on i686, plus 2
  EXPECT_EQ(p[134], 1);
  EXPECT_EQ(p[135], 0);
  ASSERT_EQ(log[0].dataLength, 128u);
  // Fixed sense starts the block (0xF1 at 0, 0x75 at 7); bytes 18-19 hold 0x0003, the low 16 bits
  // of 0x10003; bytes 22-23 hold code 0x55; byte 24 is 0x30 plus kind 2; byte 25 is the severity
  // and byte 26 starts the first text.
  const uint8_t head[27] = {0xF1, 0, 0, 0, 0, 0, 0, 0x75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x03, 0x00, 0, 0, 0x55, 0x00, 0x32, 2, 'e'};
  EXPECT_EQ(std::memcmp(log[0].data.data(), head, sizeof head), 0);

  EventRecord r;
  ASSERT_EQ(kv_get_last_event(vantor, &r), 0);
  EXPECT_EQ(+r.code, 0x55);
  EXPECT_EQ(std::string(r.parameter), "enclosure=3");
  // The second text becomes the message with ': ' and the first text appended, as in the converted
  // driver events.
  EXPECT_EQ(std::string(r.message), "Fan failed: enclosure=3");
}

TEST_F(EventLog, PostedEventKindsOutsideTheKnownOnesAreRefusedBeforeAnyRequest) {
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
  for (uint8_t kind : {4, 127, 129, 255}) {
    const PostedEventRecord e = enclosureEvent(kind);
    EXPECT_EQ(kv_post_event(vantor, &e), -1) << int(kind);
    EXPECT_EQ(lastError().apiCode, 131) << int(kind);
  }
  EXPECT_TRUE(requests("vantor").empty());
  for (uint8_t kind : {0, 3, 128}) {
    const PostedEventRecord e = enclosureEvent(kind);
    EXPECT_EQ(kv_post_event(vantor, &e), 0) << int(kind);
  }
  EXPECT_EQ(requests("vantor").size(), 3u);
}

TEST_F(EventLog, PostingNeedsAControllerIdOfFamily6Or8) {
  const PostedEventRecord e = enclosureEvent(0);
  ObjectId unit;
  // A unit id on vantor's slot fails with 8 and a nessa controller id with 2, while yelva's
  // accepted post logs nothing under vantor or nessa.
  kv_make_unit_id(kvtest::kVantorSlot, 0xFF, 0, 0xFF, 0xFF, &unit);
  EXPECT_EQ(kv_post_event(unit, &e), -1);
  EXPECT_EQ(lastError().apiCode, 8);
  EXPECT_EQ(kv_post_event(controllerId(kvtest::kNessaSlot), &e), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(kv_post_event(controllerId(kvtest::kYelvaSlot), &e), 0);
  EXPECT_TRUE(requests("vantor").empty());
  EXPECT_TRUE(requests("nessa").empty());
}

}  // namespace
