#include "sim_enclosure.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "param_value.h"
#include "wire.h"

namespace kvsim {
namespace {

constexpr std::uint8_t kPassThroughOpcode = 0x10;
constexpr std::uint16_t kInvalidOpcode = 0x0101;
constexpr std::uint16_t kInvalidField = 0x01D0;
constexpr std::uint8_t kEnclosureServices = 13;
constexpr std::uint8_t kProcessorDevice = 3;

ControllerError error(std::uint16_t code, const std::string& context) {
  return ControllerError{code, code == kInvalidOpcode ? "Invalid command opcode" : "Invalid field in parameter list",
                         context};
}

std::uint64_t number(const Json& object, const char* key, std::uint64_t fallback) {
  auto it = object.find(key);
  std::uint64_t value = fallback;
  if (it != object.end()) readNumber(*it, value);
  return value;
}

// A text padded with spaces (or cut) to width bytes at out[at].
void putText(std::vector<std::uint8_t>& out, std::size_t at, const Json& object, const char* key, std::size_t width) {
  std::string text = object.is_object() ? object.value(key, std::string()) : std::string();
  text.resize(width, ' ');
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Hex bytes of a field into out[at], at most width bytes.
void putHex(std::vector<std::uint8_t>& out, std::size_t at, const std::string& hex, std::size_t width) {
  std::vector<std::uint8_t> bytes;
  if (!fromHex(hex, bytes)) return;
  std::copy_n(bytes.begin(), std::min(bytes.size(), width), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void putLength(std::vector<std::uint8_t>& page) {
  const std::size_t length = page.size() - 4;
  page[2] = static_cast<std::uint8_t>(length >> 8);
  page[3] = static_cast<std::uint8_t>(length & 0xFF);
}

Json* findPosition(Json& controller, unsigned position) {
  auto list = controller.find("enclosures");
  if (list == controller.end() || !list->is_array()) return nullptr;
  for (Json& e : *list)
    if (e.is_object() && number(e, "position", 255) == position) return &e;
  return nullptr;
}

// ---- SES ----

std::vector<std::uint8_t> sesInquiry(const Json& sub) {
  std::vector<std::uint8_t> d(96, 0);
  d[0] = static_cast<std::uint8_t>(number(sub, "deviceType", kEnclosureServices) & 0x1F);
  d[2] = 5;
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  putText(d, 8, sub, "vendor", 8);
  putText(d, 16, sub, "product", 16);
  putText(d, 32, sub, "revision", 4);
  if (sub.contains("inquiryRevision")) putText(d, 37, sub, "inquiryRevision", 4);
  return d;
}

std::vector<std::uint8_t> sesPage(const Json& sub, unsigned page, std::optional<ControllerError>& failure) {
  const Json elements = sub.value("elements", Json::array());
  std::vector<std::uint8_t> p;
  switch (page) {
    case 0: {
      p = {0, 0, 0, 0, 0, 1, 2};
      if (sub.contains("help")) p.push_back(3);
      break;
    }
    case 1: {
      // Header, one enclosure descriptor of 40 bytes, then one type header per element group.
      p.assign(8 + 40 + 4 * elements.size(), 0);
      p[0] = 1;
      const std::size_t d = 8;
      p[d + 2] = static_cast<std::uint8_t>(elements.size());
      p[d + 3] = 36;
      putHex(p, d + 4, sub.value("logicalId", std::string()), 8);
      putText(p, d + 12, sub, "vendor", 8);
      putText(p, d + 20, sub, "product", 16);
      putText(p, d + 36, sub, "revision", 4);
      std::size_t at = d + 40;
      for (const Json& group : elements) {
        p[at] = static_cast<std::uint8_t>(number(group, "type", 0));
        p[at + 1] = static_cast<std::uint8_t>(number(group, "count", 0));
        at += 4;
      }
      break;
    }
    case 2: {
      p.assign(8, 0);
      p[0] = 2;
      for (const Json& group : elements) {
        p.insert(p.end(), 4, 0);  // the overall element
        const std::size_t count = number(group, "count", 0);
        const Json status = group.value("status", Json::array());
        for (std::size_t k = 0; k < count; ++k) {
          std::vector<std::uint8_t> element{1, 0, 0, 0};
          if (k < status.size() && status[k].is_string()) putHex(element, 0, status[k].get<std::string>(), 4);
          p.insert(p.end(), element.begin(), element.end());
        }
      }
      break;
    }
    case 3: {
      const std::string help = sub.value("help", std::string());
      if (!sub.contains("help")) break;
      p.assign(4, 0);
      p[0] = 3;
      p.insert(p.end(), help.begin(), help.end());
      break;
    }
    default:
      break;
  }
  if (p.empty()) {
    char context[64];
    std::snprintf(context, sizeof context, "Diagnostic page 0x%02X:", page);
    failure = error(kInvalidField, context);
    return p;
  }
  putLength(p);
  return p;
}

// ---- SAF-TE ----

std::vector<std::uint8_t> safteInquiry(const Json& e) {
  std::vector<std::uint8_t> d(64, 0);
  d[0] = kProcessorDevice;
  d[2] = 2;
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  putText(d, 8, e, "vendor", 8);
  putText(d, 16, e, "product", 16);
  putText(d, 32, e, "revision", 4);
  if (e.value("signature", true)) {
    const std::string sig = "SAF-TE";
    std::copy(sig.begin(), sig.end(), d.begin() + 44);
  }
  return d;
}

std::uint8_t byteAt(const Json& e, const char* key, std::size_t i) {
  auto it = e.find(key);
  std::uint64_t value = 0;
  if (it != e.end() && it->is_array() && i < it->size()) readNumber((*it)[i], value);
  return static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> safteBuffer(const Json& e, unsigned buffer, std::optional<ControllerError>& failure) {
  const std::size_t f = number(e, "fans", 0), p = number(e, "supplies", 0), s = number(e, "slots", 0);
  const std::size_t t = number(e, "sensors", 0);
  std::vector<std::uint8_t> b;
  switch (buffer) {
    case 0:
      b.assign(64, 0);
      b[0] = static_cast<std::uint8_t>(f);
      b[1] = static_cast<std::uint8_t>(p);
      b[2] = static_cast<std::uint8_t>(s);
      b[3] = static_cast<std::uint8_t>(number(e, "door", 0));
      b[4] = static_cast<std::uint8_t>(t);
      b[5] = static_cast<std::uint8_t>(number(e, "alarm", 0));
      b[6] = e.value("celsius", true) ? 0x80 : 0;
      break;
    case 1:
      b.assign(f + p + s + 2 + t, 0);
      for (std::size_t i = 0; i < f; ++i) b[i] = byteAt(e, "fanStatus", i);
      for (std::size_t i = 0; i < p; ++i) b[f + i] = byteAt(e, "supplyStatus", i);
      for (std::size_t i = 0; i < s; ++i) b[f + p + i] = byteAt(e, "slotIds", i);
      b[f + p + s] = static_cast<std::uint8_t>(number(e, "doorStatus", 0));
      b[f + p + s + 1] = static_cast<std::uint8_t>(number(e, "alarmStatus", 0));
      for (std::size_t i = 0; i < t; ++i) b[f + p + s + 2 + i] = byteAt(e, "temperatures", i);
      break;
    case 4: {
      b.assign(4 * s + 1 + s, 0);
      const Json status = e.value("slotStatus", Json::array());
      for (std::size_t i = 0; i < s; ++i)
        if (i < status.size() && status[i].is_string()) putHex(b, 4 * i, status[i].get<std::string>(), 4);
      for (std::size_t i = 0; i < s; ++i) b[4 * s + 1 + i] = byteAt(e, "identify", i);
      break;
    }
    case 5:
      b.assign(3, 0);
      putHex(b, 0, e.value("flags", std::string("000000")), 3);
      break;
    default: {
      char context[48];
      std::snprintf(context, sizeof context, "Read buffer 0x%02X:", buffer);
      failure = error(kInvalidField, context);
      break;
    }
  }
  return b;
}

// Applies the control elements of a page 2 sent with SEND DIAGNOSTIC: each
// element whose SELECT bit (byte 0 bit 7) is set changes the stored status
// of its element as the firmware of an enclosure would.
std::optional<ControllerError> sesControl(Json& sub, std::span<const std::uint8_t> page) {
  if (page.size() < 8 || page[0] != 2) return error(kInvalidField, "Enclosure control page:");
  std::size_t at = 8;
  auto list = sub.find("elements");
  if (list == sub.end() || !list->is_array()) return std::nullopt;
  for (Json& group : *list) {
    const unsigned type = static_cast<unsigned>(number(group, "type", 0));
    const std::size_t count = number(group, "count", 0);
    at += 4;  // the overall element is not controlled here
    if (!group.contains("status") || !group["status"].is_array()) group["status"] = Json::array();
    Json& status = group["status"];
    for (std::size_t k = 0; k < count; ++k, at += 4) {
      if (at + 4 > page.size()) return std::nullopt;
      const std::uint8_t* c = page.data() + at;
      if (!(c[0] & 0x80)) continue;
      while (status.size() <= k) status.push_back("01000000");
      std::vector<std::uint8_t> e{1, 0, 0, 0};
      if (status[k].is_string()) putHex(e, 0, status[k].get<std::string>(), 4);
      if (type == 1 || type == 23) {
        e[2] = static_cast<std::uint8_t>((e[2] & ~0x02) | (c[2] & 0x02));
      } else {
        e[1] = static_cast<std::uint8_t>((e[1] & 0x7F) | (c[1] & 0x80));
      }
      if (type == 3 || type == 2) {
        const bool on = c[3] & 0x20;
        e[3] = static_cast<std::uint8_t>((e[3] & ~0x70) | (c[3] & 0x40) | (on ? 0x20 : 0x10));
        if (type == 3) e[3] = static_cast<std::uint8_t>((e[3] & ~0x07) | (on ? (c[3] & 0x07) : 0));
      } else if (type == 6) {
        const bool mute = c[3] & 0x40;
        e[3] = static_cast<std::uint8_t>((mute ? 0xC0 : 0x00) | (c[3] & 0x1F));
      }
      status[k] = toHex(e);
    }
  }
  return std::nullopt;
}

// The SAF-TE commands written with WRITE BUFFER.
std::optional<ControllerError> safteCommand(Json& e, std::span<const std::uint8_t> data) {
  if (data.size() < 4) return error(kInvalidField, "SAF-TE command:");
  const std::size_t slots = number(e, "slots", 0), fans = number(e, "fans", 0);
  switch (data[0]) {
    case 0x12: {
      if (data[1] >= slots) return error(kInvalidField, "SAF-TE slot:");
      if (!e.contains("identify") || !e["identify"].is_array()) e["identify"] = Json::array();
      while (e["identify"].size() < slots) e["identify"].push_back(0);
      e["identify"][data[1]] = (data[2] & 0x04) ? 1 : 0;
      e["slotOperations"][std::to_string(data[1])] = data[2];
      return std::nullopt;
    }
    case 0x13: {
      if (data[1] >= fans) return error(kInvalidField, "SAF-TE fan:");
      e["fanSpeeds"][std::to_string(data[1])] = data[2];
      return std::nullopt;
    }
    case 0x15: {
      const std::vector<std::uint8_t> flags(data.begin() + 1, data.begin() + 4);
      e["flags"] = toHex(flags);
      return std::nullopt;
    }
    default:
      return error(kInvalidOpcode, "SAF-TE command code:");
  }
}

void reply(std::span<std::uint8_t> data, const std::vector<std::uint8_t>& bytes, std::size_t allocation) {
  const std::size_t n = std::min({bytes.size(), allocation, data.size()});
  std::copy_n(bytes.begin(), n, data.begin());
}

}  // namespace

std::optional<std::optional<ControllerError>> runEnclosureRequest(Json& controller, const SimContext& context,
                                                                  std::span<std::uint8_t> packet,
                                                                  std::span<std::uint8_t> data) {
  if (packet.size() < 152 || packet[128] != kPassThroughOpcode) return std::nullopt;
  SimController model(controller, context);
  std::vector<std::uint8_t> protocolBytes;
  const bool ses = model.paramBytes(0x008, 2, protocolBytes) && !protocolBytes.empty() && protocolBytes[0] == 1;
  if (packet[124] != 0x80 || packet[133] != 0x10)
    return std::optional<ControllerError>(error(kInvalidField, "SCSI pass-through: request header:"));
  const unsigned target = packet[129];
  const unsigned lunWord = getU16(packet, 130);
  const std::uint8_t* cdb = packet.data() + 136;
  if (target < 0x40)
    return std::optional<ControllerError>(error(kInvalidField, "SCSI pass-through to a unit:"));
  // SES: the position is the target, the LUN in bits 12-15; SAF-TE: the
  // target is 0x40 and the position stands in bits 12-15.
  const unsigned position = ses ? target - 0x40 : (lunWord >> 12) & 0x0F;
  const unsigned lun = ses ? (lunWord >> 12) & 0x0F : 0;
  if (!ses && target != 0x40)
    return std::optional<ControllerError>(error(kInvalidField, "SAF-TE target:"));
  char where[64];
  std::snprintf(where, sizeof where, "Enclosure position %u LUN %u:", position, lun);
  Json* enclosure = position < 16 ? findPosition(controller, position) : nullptr;
  Json* sub = nullptr;
  if (enclosure && ses) {
    auto list = enclosure->find("subenclosures");
    if (list != enclosure->end() && list->is_array() && lun < list->size()) sub = &(*list)[lun];
  }
  if (enclosure == nullptr || (ses && sub == nullptr))
    return std::optional<ControllerError>(error(kInvalidField, std::string(where) + " no device:"));

  std::optional<ControllerError> failure;
  switch (cdb[0]) {
    case 0x12: {  // INQUIRY
      const std::size_t allocation = (std::size_t{cdb[3]} << 8) | cdb[4];
      if (cdb[1] & 0x01) {
        std::vector<std::uint8_t> vpd(4, 0);
        vpd[1] = cdb[2];
        if (cdb[2] == 0x00) {
          vpd.push_back(0x00);
          vpd.push_back(0x80);
        } else if (cdb[2] == 0x80) {
          const std::string serial = (ses ? *sub : *enclosure).value("serial", std::string());
          vpd.insert(vpd.end(), serial.begin(), serial.end());
        } else {
          return std::optional<ControllerError>(error(kInvalidField, std::string(where) + " VPD page:"));
        }
        vpd[3] = static_cast<std::uint8_t>(std::min<std::size_t>(vpd.size() - 4, 255));
        reply(data, vpd, allocation);
      } else {
        reply(data, ses ? sesInquiry(*sub) : safteInquiry(*enclosure), cdb[4]);
      }
      return std::optional<ControllerError>();
    }
    case 0x1C: {  // RECEIVE DIAGNOSTIC RESULTS
      if (!ses || !(cdb[1] & 0x01)) break;
      const std::vector<std::uint8_t> page = sesPage(*sub, cdb[2], failure);
      if (failure) return std::optional<ControllerError>(failure);
      reply(data, page, (std::size_t{cdb[3]} << 8) | cdb[4]);
      return std::optional<ControllerError>();
    }
    case 0x3C: {  // READ BUFFER
      if (ses || cdb[1] != 0x01) break;
      const std::vector<std::uint8_t> buffer = safteBuffer(*enclosure, cdb[2], failure);
      if (failure) return std::optional<ControllerError>(failure);
      reply(data, buffer, (std::size_t{cdb[7]} << 8) | cdb[8]);
      return std::optional<ControllerError>();
    }
    case 0x1D: {  // SEND DIAGNOSTIC, page format
      if (!ses || !(cdb[1] & 0x10)) break;
      const std::size_t length = std::min<std::size_t>((std::size_t{cdb[3]} << 8) | cdb[4], data.size());
      return std::optional<ControllerError>(sesControl(*sub, data.first(length)));
    }
    case 0x3B: {  // WRITE BUFFER
      if (ses || cdb[1] != 0x01) break;
      const std::size_t length = std::min<std::size_t>((std::size_t{cdb[7]} << 8) | cdb[8], data.size());
      return std::optional<ControllerError>(safteCommand(*enclosure, data.first(length)));
    }
    default:
      break;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s SCSI command 0x%02X:", where, cdb[0]);
  return std::optional<ControllerError>(error(kInvalidOpcode, text));
}

}  // namespace kvsim
