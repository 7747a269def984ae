// The event files: record layout, newest first, duplicates and older events
// refused, the kept number of entries, and the text lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "monitor/event_store.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

// Fixture giving each test a fresh directory, a settings file in it and an EventStore that writes
// its event files there.
class EventFiles : public ::testing::Test {
protected:
  // UTC makes the text-file stamps fixed: time 1204553109 formats as 20080303140509.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Builds an event with the fixed code 0x1234, which the layout test finds as bytes 0x34 and 0x12
  // at offsets 13 and 14.
  EventRecord event(uint32_t time, const std::string& text, uint8_t severity = 1, const std::string& parameter = "") {
    EventRecord e{};
    e.time = time;
    e.code = 0x1234;
    e.severity = severity;
    e.parameterLength = static_cast<uint8_t>(parameter.size());
    std::memcpy(e.parameter, parameter.data(), parameter.size());
    e.messageLength = static_cast<uint8_t>(text.size());
    std::memcpy(e.message, text.data(), text.size());
    return e;
  }

  // The store writes into the event directory; here a fresh one per test.
  std::string binary() { return read(store.binaryPath("SN1")); }
  std::string text() { return read(store.textPath("SN1")); }
  // Reads a whole file as raw bytes; a file that does not exist reads as an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared first so that settings and store, initialised in declaration order, get an existing
  // directory path.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  EventStore store{&settings, dir.path()};
};

TEST_F(EventFiles, RecordLayout) {
  // The first argument lands in byte 0, the time little-endian in bytes 4 to 7 and severity in
  // byte 8; byte 9 is derived from the last argument, 8 giving 4 and 3 giving 15.
  const EventFileRecord r = EventStore::makeRecord(3, event(0x01020304, "disk failed", 2, "p=1"), 8);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[4], 0x04);
  EXPECT_EQ(r[7], 0x01);
  EXPECT_EQ(r[8], 2);
  EXPECT_EQ(r[9], 4);
  EXPECT_EQ(r[13], 0x34);
  EXPECT_EQ(r[14], 0x12);
  // Parameter text starts at byte 17 and is followed by a zero at 20, and the message starts right
  // after it at 21.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[17]), 3), "p=1");
  EXPECT_EQ(r[20], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[21]), 11), "disk failed");
  EXPECT_EQ(EventStore::makeRecord(0, event(1, "x"), 3)[9], 15);

  // A parameter of 98 bytes leaves 28 bytes of message text; the last byte stays 0.
  const EventFileRecord full = EventStore::makeRecord(0, event(1, std::string(200, 'm'), 1, std::string(98, 'p')), 4);
  // 17 + 98 puts the parameter's zero at 115, the 28 message bytes fill 116 to 143, and 144 holds
  // the final zero.
  EXPECT_EQ(full[17 + 98], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&full[17 + 99]), 28), std::string(28, 'm'));
  EXPECT_EQ(full[144], 0);
}

uint32_t timeOf(const std::string& file, std::size_t index) {
  // Reads the time of the record at index, little-endian from offset 4; the high byte is widened
  // to uint32_t before the shift by 24 so it cannot overflow a signed int.
  const auto* p = reinterpret_cast<const unsigned char*>(file.data() + index * kEventRecordSize + 4);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST_F(EventFiles, RecordFileNewestFirstWithDuplicatesAndOlderEventsRefused) {
  // appendBinary returns 0 when it writes a record and 1 when it refuses one: an identical event,
  // an event older than the newest, or an empty text at the newest time.
  EXPECT_EQ(store.appendBinary(0, "SN1", event(100, "first"), 8), 0);
  EXPECT_EQ(binary().size(), kEventRecordSize);
  EXPECT_EQ(store.appendBinary(0, "SN1", event(100, "first"), 8), 1) << "the same event again";
  EXPECT_EQ(store.appendBinary(0, "SN1", event(100, "second"), 8), 0) << "same time, other text";
  EXPECT_EQ(store.appendBinary(0, "SN1", event(200, "third"), 8), 0);
  EXPECT_EQ(store.appendBinary(0, "SN1", event(150, "late"), 8), 1) << "older than the newest";
  EXPECT_EQ(store.appendBinary(0, "SN1", event(200, ""), 8), 1) << "no text at the newest time";
  const std::string file = binary();
  ASSERT_EQ(file.size(), 3 * kEventRecordSize);
  EXPECT_EQ(timeOf(file, 0), 200u);
  EXPECT_EQ(timeOf(file, 1), 100u);
  // With an empty parameter its zero sits at 17, so the text of record 1 starts at 18; the
  // later-added second precedes first, both at time 100.
  EXPECT_EQ(std::string(file.data() + kEventRecordSize + 18, 6), "second");
}

TEST_F(EventFiles, RecordFileKeepsAThousandOlderRecords) {
  std::string many;
  for (uint32_t t = 1100; t >= 1; --t) {
    const EventFileRecord r = EventStore::makeRecord(0, event(t, "old"), 8);
    many.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  many.append("partial");
  std::ofstream(store.binaryPath("SN1"), std::ios::binary) << many;
  ASSERT_EQ(store.appendBinary(0, "SN1", event(5000, "new"), 8), 0);
  const std::string file = binary();
  // The new record plus the newest 1000 old ones are kept: times 1100 down to 101 survive, so
  // index 1000 holds 101 and the partial tail is gone.
  ASSERT_EQ(file.size(), 1001 * kEventRecordSize);
  EXPECT_EQ(timeOf(file, 0), 5000u);
  EXPECT_EQ(timeOf(file, 1000), 101u);
}

TEST_F(EventFiles, TextFileLines) {
  // Lines go newest first as stamp, severity name and text; severities 1, 2, 3 and 5 print as
  // ERROR, WARNING, INFORMATION and UNKNOWN, and a 200-byte message is cut to 127 characters.
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553109, "disk failed", 1), 8), 0);
  EXPECT_EQ(text(), "20080303140509 ERROR disk failed\n");
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553109, "disk failed", 1), 8), 1);
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553109, "other", 5), 8), 0);
  // Older events return 1 and add no line; 1204553200 is 91 seconds later and prints as 140640.
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553000, "older", 2), 8), 1);
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553200, std::string(200, 'w'), 2), 8), 0);
  EXPECT_EQ(text(), "20080303140640 WARNING " + std::string(127, 'w') +
                        "\n20080303140509 UNKNOWN other\n20080303140509 ERROR disk failed\n");
}

TEST_F(EventFiles, ShortFirstLineIsReplaced) {
  std::ofstream(store.textPath("SN1")) << "junk\nmore lines here\n";
  // A first line too short to hold a stamp makes the store start the file over, dropping the later
  // line too.
  EXPECT_EQ(store.appendText(0, "SN1", event(1204553109, "x", 3), 8), 0);
  EXPECT_EQ(text(), "20080303140509 INFORMATION x\n");
}

TEST_F(EventFiles, MailFilterBySeverity) {
  settings.setEmailSeverity(2);
  // Lower numbers are more severe; an event whose severity number is above the setting returns 1.
  EXPECT_EQ(store.mailAlert(0, "SN1", event(1, "info", 3), 8), 1);
  settings.setEmailSeverity(1);
  EXPECT_EQ(store.mailAlert(0, "SN1", event(1, "warn", 2), 8), 1);
}

TEST_F(EventFiles, AnUnwritableDirectoryGivesTwo) {
  EventStore nowhere(&settings, dir.file("missing"));
  EXPECT_EQ(nowhere.appendBinary(0, "SN1", event(1, "x"), 8), 2);
  EXPECT_EQ(nowhere.appendText(0, "SN1", event(1, "x"), 8), 2);
}

TEST_F(EventFiles, ASerialThatCouldLeaveTheDirectoryWritesNothing) {
  std::filesystem::create_directories(dir.file("events"));
  EventStore inner(&settings, dir.file("events"));
  // Serials with a path separator, a dot name or no characters are refused with 2 before any file
  // is made, either in the directory or in its parent, where a name built from ../outside would
  // land.
  for (const char* serial : {"../outside", "..", ".", "", "a/b"}) {
    EXPECT_EQ(inner.appendBinary(0, serial, event(1, "x"), 8), 2) << serial;
    EXPECT_EQ(inner.appendText(0, serial, event(1, "x"), 8), 2) << serial;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("zrm_aen_outside.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("zrm_aen_outside.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("events")));
}

// A link planted at the temporary name of either file does not redirect the
// write: the link is removed, the file it names keeps its content, and the
// event file gets the new entry.
TEST_F(EventFiles, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  dir.write("victim", "untouched");
  const struct {
    std::string path;
    int (EventStore::*append)(int32_t, const char*, const EventRecord&, int32_t);
  } files[] = {{store.binaryPath("SN1"), &EventStore::appendBinary}, {store.textPath("SN1"), &EventStore::appendText}};
  for (const auto& f : files) {
    std::filesystem::create_symlink(dir.file("victim"), f.path + ".new");
    EXPECT_EQ((store.*f.append)(0, "SN1", event(7, "after the link"), 8), 0) << f.path;
    EXPECT_EQ(read(dir.file("victim")), "untouched") << f.path;
    EXPECT_FALSE(std::filesystem::is_symlink(f.path)) << f.path;
    EXPECT_NE(read(f.path).find("after the link"), std::string::npos) << f.path;
    // symlink_status looks at the link itself, so a link left pointing at the victim would still
    // be found.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.path + ".new"))) << f.path;
  }
}

}  // namespace
