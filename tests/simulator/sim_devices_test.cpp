// What the simulated devices answer of their own, read at the wire: the
// SAF-TE slot status bytes that follow the drive on each slot's port, the
// SES slots and enclosure element that follow the drives and the elements,
// the phys that follow their cabling and link limit, and the controller log.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "request_builder.h"
#include "scenario_copy.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

using namespace kvsim::test;

Json& controllerNamed(Json& scenario, const std::string& name) {
  for (Json& c : scenario["controllers"])
    if (c["name"] == name) return c;
  throw std::runtime_error(name);
}

class Devices : public ::testing::Test {
protected:
  // The clock is held: the logs and dates derived from it stay put.
  explicit Devices(const std::function<void(Json&)>& edit) : copy(KVSIM_LAB_SCENARIO, holdingClock(edit)) {}
  void SetUp() override {
    ASSERT_EQ(kernel.makeCharNode("/dev/kva14", 0600, 253, 14), 0);
    ASSERT_EQ(kernel.makeCharNode("/dev/kva13", 0600, 253, 13), 0);
    vantor = kernel.open("/dev/kva14", O_RDWR);
    yelva = kernel.open("/dev/kva13", O_RDWR);
    ASSERT_GE(vantor, 0);
    ASSERT_GE(yelva, 0);
  }

  // A SCSI pass-through (opcode 0x10) to enclosure position 0: READ BUFFER
  // of a SAF-TE buffer, or RECEIVE DIAGNOSTIC RESULTS of an SES page.
  std::vector<std::uint8_t> enclosureRead(int fd, bool ses, std::uint8_t what) {
    auto b = newerRequest(0x108, 2048);
    b[512 + 128] = 0x10;
    b[512 + 129] = 0x40;
    b[512 + 133] = 0x10;
    std::uint8_t* cdb = b.data() + 512 + 136;
    if (ses) {
      cdb[0] = 0x1C, cdb[1] = 0x01, cdb[2] = what, cdb[3] = 0x08, cdb[4] = 0x00;
    } else {
      cdb[0] = 0x3C, cdb[1] = 0x01, cdb[2] = what, cdb[7] = 0x08, cdb[8] = 0x00;
    }
    EXPECT_EQ(kernel.ioctl(fd, 0x108, b.data()), 0);
    EXPECT_EQ(newerReply(b).status, 0) << newerReply(b).first << " " << newerReply(b).second;
    return std::vector<std::uint8_t>(b.begin() + 1536, b.end());
  }
  std::vector<std::uint8_t> param(int fd, std::uint16_t table, std::uint16_t p, std::uint16_t size) {
    auto b = newerParam(0x52, table, p, size);
    EXPECT_EQ(kernel.ioctl(fd, 0x108, b.data()), 0);
    EXPECT_EQ(newerReply(b).status, 0) << table << " " << p;
    return std::vector<std::uint8_t>(b.begin() + 1536 + 8, b.end());
  }
  void writeParam(int fd, std::uint16_t table, std::uint16_t p, std::uint8_t value) {
    auto b = newerParam(0x53, table, p, 1);
    b[1536 + 8] = value;
    ASSERT_EQ(kernel.ioctl(fd, 0x108, b.data()), 0);
    ASSERT_EQ(newerReply(b).status, 0);
  }
  // The firmware's remove port command (0x0A): the drive leaves its port.
  void removeDrive(int fd, std::uint8_t port) {
    auto b = newerRequest(0x108, 0);
    b[512 + 128] = 0x0A;
    b[512 + 129] = 2;
    b[512 + 135] = port;
    ASSERT_EQ(kernel.ioctl(fd, 0x108, b.data()), 0);
    ASSERT_EQ(newerReply(b).status, 0) << newerReply(b).first;
  }

  ScenarioCopy copy;
  SimKernel kernel{copy.path(), 100};
  int vantor = -1, yelva = -1;
};

// Vantor's SAF-TE slots cabled to ports in various states: port 5 the
// member being rebuilt of unit 1, port 4 another member of it, port 8 a
// free drive, port 9 a hot spare, port 3 a drive in trouble, port 10
// empty, and slot 7 with a status of its own.
class SafteSlots : public Devices {
protected:
  SafteSlots()
      : Devices([](Json& s) {
          Json& vantor = controllerNamed(s, "vantor");
          vantor["enclosures"][0]["slotIds"] = {0, 4, 5, 8, 9, 3, 10, 1};
          vantor["enclosures"][0]["slotStatus"] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "00000002"};
          vantor["units"][1]["status"] = 223;
          vantor["units"][1]["member"] = 1;
          vantor["units"].push_back({{"number", 2}, {"type", 13}, {"drives", {9}}});
          vantor["drives"][3]["status"] = 129;
        }) {}
};

TEST_F(SafteSlots, EachSlotReportsTheDriveOnItsPort) {
  const std::vector<std::uint8_t> ids = enclosureRead(vantor, false, 1);
  // Buffer 1: 2 fans, 2 supplies, then the SCSI id (port) of each slot.
  EXPECT_EQ(std::vector<std::uint8_t>(ids.begin() + 4, ids.begin() + 12), (std::vector<std::uint8_t>{0, 4, 5, 8, 9, 3, 10, 1}));
  const std::vector<std::uint8_t> status = enclosureRead(vantor, false, 4);
  struct Slot {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } slots[] = {
      {"port 0: a healthy unit's member", {0x01, 0x00, 0x00, 0x05}},
      {"port 4: member of a unit under rebuild", {0x11, 0x00, 0x00, 0x05}},
      {"port 5: the member being rebuilt", {0x05, 0x00, 0x00, 0x05}},
      {"port 8: in no unit", {0x81, 0x00, 0x00, 0x05}},
      {"port 9: hot spare", {0x01, 0x01, 0x00, 0x05}},
      {"port 3: a drive reporting trouble", {0x02, 0x00, 0x00, 0x05}},
      {"port 10: no drive", {0x00, 0x00, 0x00, 0x00}},
      {"a status of its own", {0x00, 0x00, 0x00, 0x02}},
  };
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(std::vector<std::uint8_t>(status.begin() + 4 * i, status.begin() + 4 * i + 4), slots[i].bytes)
        << slots[i].what;

  // The drive leaves port 0: its slot is empty at the next read.
  removeDrive(vantor, 0);
  const std::vector<std::uint8_t> after = enclosureRead(vantor, false, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin(), after.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

class LabDevices : public Devices {
protected:
  LabDevices() : Devices({}) {}
};

// Page 2 of yelva's enclosure: slot elements (12, after the overall
// element at 8), then fans, supplies, sensors, alarm, enclosure.
TEST_F(LabDevices, SesSlotsFollowTheDrivesAndTheEnclosureElementTheWorstElement) {
  std::vector<std::uint8_t> page = enclosureRead(yelva, true, 2);
  auto slot = [&](std::size_t n) { return page[8 + 4 * (1 + n)] & 0x0F; };
  for (std::size_t n = 0; n < 12; ++n) EXPECT_EQ(slot(n), n < 6 ? 1 : 5) << n;
  // Groups: 12 slots, 2 fans, 2 supplies, 2 sensors, 1 alarm, 1 enclosure,
  // each after its overall element.
  const std::size_t enclosure = 8 + 4 * (13 + 3 + 3 + 3 + 2 + 1);
  EXPECT_EQ(page[enclosure] & 0x0F, 3);  // non-critical, as power supply 1
  EXPECT_EQ(page[1], 0x04);              // NON-CRIT in the page header

  removeDrive(yelva, 14);  // slot 2
  page = enclosureRead(yelva, true, 2);
  EXPECT_EQ(slot(2), 5);
  EXPECT_EQ(slot(3), 1);
}

TEST_F(LabDevices, PhysFollowTheirCablingAndLinkLimit) {
  // Phy 0 carries the SATA drive of port 0 at 3.0 Gbps; phy 5 nothing.
  EXPECT_EQ(param(yelva, 0x80, 5, 1)[0], 1);
  EXPECT_EQ(param(yelva, 0x80, 3, 1)[0], 2);
  EXPECT_EQ(param(yelva, 0x85, 5, 1)[0], 0);
  EXPECT_EQ(param(yelva, 0x85, 3, 1)[0], 0);
  EXPECT_EQ(param(yelva, 0x84, 5, 1)[0], 3);  // the enclosure
  // A limit of 1.5 Gbps lowers the link; automatic gives it back.
  writeParam(yelva, 0x80, 4, 1);
  EXPECT_EQ(param(yelva, 0x80, 3, 1)[0], 1);
  writeParam(yelva, 0x80, 4, 0);
  EXPECT_EQ(param(yelva, 0x80, 3, 1)[0], 2);
  // Addresses differ only in the phy byte; the drive's phy lookup (31) names its phy.
  const auto a0 = param(yelva, 0x80, 6, 8), a7 = param(yelva, 0x87, 6, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(a0.begin(), a0.begin() + 7), std::vector<std::uint8_t>(a7.begin(), a7.begin() + 7));
  EXPECT_EQ(a0[7], 0);
  EXPECT_EQ(a7[7], 7);
  EXPECT_EQ(param(yelva, 0x203, 31, 1)[0], 3);
  // The drive leaves port 0: phy 0 has nothing and no link.
  removeDrive(yelva, 0);
  EXPECT_EQ(param(yelva, 0x80, 5, 1)[0], 0);
  EXPECT_EQ(param(yelva, 0x80, 3, 1)[0], 0);
}

TEST_F(LabDevices, TheControllerLogsAreTextFillingTheirSize) {
  EXPECT_EQ(get16(param(vantor, 0x403, 15, 2), 0), 32768);
  for (std::uint16_t log : {13, 14}) {
    const std::vector<std::uint8_t> bytes = param(vantor, 0x403, log, 32768);
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    EXPECT_GT(text.size(), 32768u - 200) << log;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(" Firmware FW 4.10.00.027 started on KX-6016 N6016C0003456\n"), std::string::npos) << log;
    EXPECT_EQ(text.find_first_not_of("0123456789- :abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,=_\n"),
              std::string::npos)
        << log;
  }
  // The print log holds the controller's events.
  const std::vector<std::uint8_t> bytes = param(vantor, 0x403, 13, 32768);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(" AEN 0x0019 WARNING port=10\n"), std::string::npos);
}

}  // namespace
}  // namespace kvsim
