#include "request_log.h"

#include "wire.h"

namespace kvsim {
namespace {

std::string trimmedHex(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 0) --end;
  return toHex(bytes.first(end));
}

std::vector<std::uint8_t> padded(const Json& entry, const char* key, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  auto it = entry.find(key);
  if (it != entry.end() && it->is_string()) fromHex(it->get<std::string>(), bytes);
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

}  // namespace

std::uint8_t LoggedRequest::opcode() const {
  if (packet.size() == 1024) return packet[128];
  if (packet.size() == 512) return packet[0];
  return 0;
}

int LoggedRequest::table() const {
  if (isNewer()) {
    if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
    return getU16(data, 0) & 0x7FFF;
  }
  if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
  return getU16(data, 0);
}

int LoggedRequest::param() const {
  if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
  return isNewer() ? getU16(data, 2) : data[2];
}

void appendRequest(Json& scenario, Json& controller, const LoggedRequest& r) {
  std::uint64_t seq = scenario.value("nextSeq", std::uint64_t{1});
  scenario["nextSeq"] = seq + 1;
  controller["requestCount"] = controller.value("requestCount", std::uint64_t{0}) + 1;
  Json& log = controller["requestLog"];
  if (!log.is_array()) log = Json::array();
  if (log.size() >= kLoggedEntriesLimit) log.erase(log.begin());
  Json entry = Json::object();
  entry["seq"] = seq;
  entry["pid"] = r.pid;
  entry["request"] = r.request;
  entry["header"] = toHex(r.header);
  entry["packet"] = trimmedHex(r.packet);
  entry["packetLength"] = r.packet.size();
  entry["data"] = trimmedHex(r.data);
  entry["dataLength"] = r.dataLength;
  entry["outcome"] = "";
  log.push_back(std::move(entry));
}

std::vector<LoggedRequest> readRequestLog(const Json& controller) {
  std::vector<LoggedRequest> out;
  auto log = controller.find("requestLog");
  if (log == controller.end() || !log->is_array()) return out;
  for (const Json& e : *log) {
    LoggedRequest r;
    r.seq = e.value("seq", std::uint64_t{0});
    r.pid = e.value("pid", 0);
    r.controller = controller.value("name", std::string());
    r.host = controller.value("host", -1);
    r.driver = controller.value("driver", std::string());
    r.request = e.value("request", std::uint32_t{0});
    fromHex(e.value("header", std::string()), r.header);
    r.packet = padded(e, "packet", e.value("packetLength", std::size_t{0}));
    r.dataLength = e.value("dataLength", std::uint32_t{0});
    r.data = padded(e, "data", std::min<std::size_t>(r.dataLength, kLoggedDataLimit));
    r.outcome = e.value("outcome", std::string());
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace kvsim
