/*
 * Simulates firmware download and reboot for a controller kept as JSON. applyFirmwareChunk checks
 * the header in the first chunk, then builds up a "download" record (byte count, running checksum,
 * chunk index) under controller["firmware"], and on the final byte stages the version as "pending"
 * or makes it "running" at once. rebootFirmware and resetController promote "pending" to
 * "running". makeFirmwareImage writes images in the same little-endian header layout the checker
 * reads (length at 4, checksum at 8, architecture at 12, keys at 20-27, magic at 28, version text
 * at 48-63). The command functions wrap image making and reboot for the command line.
 */
#include "sim_firmware.h"

#include "scenario.h"
#include "scenario_error.h"
#include "sim_events.h"
#include "sim_kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace kvsim {

namespace {

// These little-endian readers do no bounds checks; callers check the size first (136 for a packet,
// 64 for a header).
std::uint16_t rd16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t rd32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Writes that would run past the end are skipped, so a header cut short by a small image loses
// those fields without error.
void wr16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void wr32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  if (at + 4 > b.size()) return;
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sum of the bytes of a piece that starts at file offset `offset`, leaving
// out the checksum field (bytes 8-11).
std::uint32_t partialSum(std::span<const std::uint8_t> piece, std::uint64_t offset) {
  // Because `at` is a file offset, chunks skip the checksum field consistently: a 10-byte first
  // chunk skips offsets 8 and 9, and the next chunk, starting at 10, skips its own first two
  // bytes. The sum wraps at 2^32.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const std::uint64_t at = offset + i;
    if (at >= 8 && at < 12) continue;
    sum += piece[i];
  }
  return sum;
}

// The image's version text: up to the first NUL, printable, without
// surrounding blanks.
std::string versionText(std::span<const std::uint8_t> header) {
  // Needs a header of at least 64 bytes. Non-printable bytes become '?', and a text of only blanks
  // gives an empty version.
  std::string text(header.begin() + 48, header.begin() + 64);
  text = text.substr(0, text.find('\0'));
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

template <typename T>
T number(const Json& object, const char* key, T fallback) {
  // Falls back when the value is not an object, lacks the key, or holds a non-integer.
  if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer()) return fallback;
  return object[key].get<T>();
}

const char* errorText(std::uint16_t code) {
  switch (code) {
    case kFwSglSizeMismatch: return "SGL size does not match command";
    case kFwNextImageBuffer: return "Next image buffer expected";
    case kFwArchitectureIncompatible: return "Binary image architecture ID incompatible";
    case kFwNoSignature: return "Binary image no signature detected";
    case kFwChecksumError: return "Binary image checksum error detected";
    case kFwBufferOverflow: return "Binary image buffer overflow detected";
  }
  return "";
}

// An unknown code gets empty text.
ControllerError error(std::uint16_t code) { return ControllerError{code, errorText(code), "Firmware download:"}; }

}  // namespace

// Runs from offset 0, so bytes 8-11 are left out and the result matches what applyFirmwareChunk
// accumulates over all chunks.
std::uint32_t firmwareChecksum(std::span<const std::uint8_t> image) { return partialSum(image, 0); }

void abandonFirmwareDownload(Json& controller) {
  auto firmware = controller.find("firmware");
  if (firmware != controller.end() && firmware->is_object()) firmware->erase("download");
}

std::optional<ControllerError> applyFirmwareChunk(Json& controller, std::span<const std::uint8_t> packet,
                                                  std::span<const std::uint8_t> data, unsigned sglWords, int pid) {
  // A malformed packet or chunk is refused without `drop`, so a download in progress survives it.
  if (packet.size() < 136 || packet[129] != sglWords + 2 || rd16(packet, 134) != 8) return error(kFwSglSizeMismatch);
  if (data.empty() || data.size() > kFwChunkMax) return error(kFwSglSizeMismatch);
  Json& fw = controller["firmware"];
  if (!fw.is_object()) fw = Json::object();
  // Drops the download, so the next chunk must again start with a header.
  auto drop = [&](std::uint16_t code) {
    fw.erase("download");
    return error(code);
  };

  // The first chunk is checked for at least 64 bytes, the magic at 28, an architecture at 12 equal
  // to the controller's (0 if unset), and a declared length of at least 64.
  if (!fw.contains("download")) {
    // The first chunk of an image carries its header.
    if (data.size() < 64 || rd32(data, 28) != kFwMagic) return drop(kFwNoSignature);
    if (rd32(data, 12) != number<std::uint32_t>(controller, "architecture", 0)) return drop(kFwArchitectureIncompatible);
    if (rd32(data, 4) < 64) return drop(kFwBufferOverflow);
    fw["download"] = Json{{"pid", pid},
                          {"expected", rd32(data, 4)},
                          {"received", 0},
                          {"version", versionText(data)},
                          {"declaredSum", rd32(data, 8)},
                          {"sum", 0},
                          {"chunks", 0}};
  }
  Json& d = fw["download"];
  const auto expected = number<std::uint64_t>(d, "expected", 0);
  const auto before = number<std::uint64_t>(d, "received", 0);
  const auto received = before + data.size();
  // With 20000 expected and 16384 received, a 4096-byte chunk reaches 20480 and the whole download
  // is dropped.
  if (received > expected) return drop(kFwBufferOverflow);
  const int chunk = number<int>(d, "chunks", 0);
  // Passing `before` lets partialSum skip the checksum field by file offset; the cast keeps the
  // sum at 32 bits.
  d["sum"] = static_cast<std::uint32_t>(number<std::uint32_t>(d, "sum", 0) + partialSum(data, before));
  d["received"] = received;
  d["chunks"] = chunk + 1;
  const bool last = received == expected;

  const Json faults = fw.value("faults", Json::object());
  // `chunk` is the zero-based index before the increment, so nextBufferOnChunk 0 on a one-chunk
  // image drops it at its final byte.
  if (number<int>(faults, "nextBufferOnChunk", -1) == chunk && last) return drop(kFwNextImageBuffer);
  // For a chunk that is not the last, this code is the normal reply, and the download state is
  // kept.
  if (!last) return error(kFwNextImageBuffer);

  // Each forced failure counts down the stored fault, so N completed downloads fail before the
  // real checksum is compared again.
  const int forced = number<int>(faults, "checksumErrors", 0);
  if (forced > 0) {
    fw["faults"]["checksumErrors"] = forced - 1;
    return drop(kFwChecksumError);
  }
  if (number<std::uint32_t>(d, "sum", 0) != number<std::uint32_t>(d, "declaredSum", 0)) return drop(kFwChecksumError);

  // The whole image arrived: it runs after the next reboot, or at once.
  const std::string version = d.value("version", std::string());
  // flashCount counts only images that arrived whole with a matching checksum.
  fw.erase("download");
  fw["flashCount"] = number<int>(fw, "flashCount", 0) + 1;
  // Activating at once clears "pending"; otherwise the version waits for rebootFirmware.
  if (fw.value("activateAtOnce", false)) {
    fw["running"] = version;
    fw["pending"] = nullptr;
  } else {
    fw["pending"] = version;
  }
  return std::nullopt;
}

// A download in progress is abandoned even when there is nothing to promote; true only when a
// pending string became running.
bool rebootFirmware(Json& controller) {
  abandonFirmwareDownload(controller);
  auto firmware = controller.find("firmware");
  if (firmware == controller.end() || !firmware->is_object()) return false;
  if (!firmware->contains("pending") || !(*firmware)["pending"].is_string()) return false;
  (*firmware)["running"] = (*firmware)["pending"];
  (*firmware)["pending"] = nullptr;
  return true;
}

void resetController(Json& controller, std::int64_t nowMs) {
  rebootFirmware(controller);
  // Newer-series controllers log the reset whether or not the firmware changed.
  if (controllerSeries(controller) == Series::Newer)
    postEvent(controller, nowMs, event::kControllerReset, kSeverityInformation, "");
}

// Defaults fill every field not given; size defaults to 20000 bytes and the length field to the
// size.
std::vector<std::uint8_t> makeFirmwareImage(const ImageOptions& o) {
  const std::uint32_t size = o.size.value_or(20000);
  // Key 1 of the version and SRL A share their bytes.
  if (o.srlA && o.keys[0] && *o.srlA != *o.keys[0])
    throw std::invalid_argument("--srl-a and the first of --keys name the same field (offset 24) with different values");
  // The version field holds 16 bytes (48-63).
  if (o.version && o.version->size() > 16) throw std::invalid_argument("--version takes at most 16 characters");
  if (size > 256u * 1024 * 1024) throw std::invalid_argument("--size is limited to 256 MiB");

  // The header and payload are built at full size, then cut to the size asked.
  std::vector<std::uint8_t> image(std::max<std::size_t>(size, 64));
  std::span<std::uint8_t> b(image);
  // A fixed seed makes the payload the same on every run.
  std::uint32_t seed = 0x2545F491u;
  for (std::size_t i = 64; i < image.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  // --length lets the declared length differ from the real size, to provoke overflow or an
  // unfinished download.
  wr32(b, 4, o.length.value_or(size));
  wr32(b, 12, o.architecture.value_or(5));
  // --srl-a wins over the first key; both write offset 24.
  const std::uint16_t srlA = o.srlA ? *o.srlA : o.keys[0].value_or(25);
  wr16(b, 20, o.keys[1].value_or(1));
  wr16(b, 22, o.keys[2].value_or(0));
  wr16(b, 24, srlA);
  wr16(b, 26, o.srlB.value_or(24));
  wr32(b, 28, o.magic.value_or(kFwMagic));
  const std::string version = o.version.value_or("KXFW 4.12.00.001");
  // The rest of the version field stays zero, where versionText stops.
  std::memcpy(image.data() + 48, version.data(), version.size());
  image.resize(size);
  // The checksum is taken after the cut, so it covers only the bytes kept.
  if (image.size() >= 12) wr32(std::span<std::uint8_t>(image), 8, firmwareChecksum(image));
  return image;
}

namespace {

// Base 0 accepts decimal, 0x hex and leading-zero octal. A leading minus is refused because stoull
// accepts one, and trailing text or values above `max` are refused too.
std::uint64_t parseNumber(const std::string& option, const std::string& text, std::uint64_t max, int base = 0) {
  if (text.empty()) throw std::invalid_argument(option + " needs a value");
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    if (text[0] == '-') throw std::invalid_argument("negative");
    v = std::stoull(text, &used, base);
  } catch (const std::exception&) {
    throw std::invalid_argument(option + ": \"" + text + "\" is not a number");
  }
  if (used != text.size()) throw std::invalid_argument(option + ": \"" + text + "\" is not a number");
  if (v > max) throw std::invalid_argument(option + ": " + text + " is out of range");
  return v;
}

constexpr const char* kImageUsage =
    "usage: kvsim make-image [--arch N] [--srl-a N] [--srl-b N] [--keys A,B,C] [--version TEXT]\n"
    "                        [--size BYTES] [--length N] [--magic HEX] -o FILE";

}  // namespace

ImageOptions parseImageArguments(const std::vector<std::string>& args, std::string& outPath) {
  ImageOptions o;
  outPath.clear();
  constexpr std::uint64_t u16 = std::numeric_limits<std::uint16_t>::max();
  constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      // Consumes the next argument as this option's value.
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value\n" + kImageUsage);
      return args[++i];
    };
    if (a == "--arch") {
      o.architecture = static_cast<std::uint32_t>(parseNumber(a, value(), u32));
    } else if (a == "--srl-a") {
      o.srlA = static_cast<std::uint16_t>(parseNumber(a, value(), u16));
    } else if (a == "--srl-b") {
      o.srlB = static_cast<std::uint16_t>(parseNumber(a, value(), u16));
    } else if (a == "--keys") {
      const std::string& v = value();
      std::vector<std::string> parts;
      std::size_t start = 0;
      // "25,1,0" splits into three parts; an empty part fails in parseNumber with "needs a value".
      for (std::size_t p; (p = v.find(',', start)) != std::string::npos; start = p + 1)
        parts.push_back(v.substr(start, p - start));
      parts.push_back(v.substr(start));
      if (parts.size() != 3) throw std::invalid_argument("--keys takes three numbers: A,B,C");
      for (std::size_t k = 0; k < 3; ++k) o.keys[k] = static_cast<std::uint16_t>(parseNumber(a, parts[k], u16));
    } else if (a == "--version") {
      o.version = value();
    } else if (a == "--size") {
      o.size = static_cast<std::uint32_t>(parseNumber(a, value(), u32));
    } else if (a == "--length") {
      o.length = static_cast<std::uint32_t>(parseNumber(a, value(), u32));
    } else if (a == "--magic") {
      std::string v = value();
      // The magic is always read as hex, with or without 0x.
      if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) v = v.substr(2);
      o.magic = static_cast<std::uint32_t>(parseNumber(a, v, u32, 16));
    } else if (a == "-o") {
      outPath = value();
    } else {
      throw std::invalid_argument("unknown option " + a + "\n" + kImageUsage);
    }
  }
  if (outPath.empty()) throw std::invalid_argument(std::string("-o FILE is required\n") + kImageUsage);
  return o;
}

// Exit codes: 2 for bad options (including conflicts found by makeFirmwareImage), 1 when the file
// cannot be written, 0 on success.
int makeImageCommand(const std::vector<std::string>& args) {
  try {
    std::string path;
    const ImageOptions o = parseImageArguments(args, path);
    const std::vector<std::uint8_t> image = makeFirmwareImage(o);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::cerr << "kvsim make-image: cannot write " << path << "\n";
      return 1;
    }
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::cerr << "kvsim make-image: writing " << path << " failed\n";
      return 1;
    }
    return 0;
  } catch (const std::invalid_argument& e) {
    std::cerr << "kvsim make-image: " << e.what() << "\n";
    return 2;
  }
}

int rebootCommand(const std::vector<std::string>& args) {
  std::string scenario, only;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option without a following value falls through to the unknown-argument error.
    if ((args[i] == "--scenario" || args[i] == "--controller") && i + 1 < args.size()) {
      (args[i] == "--scenario" ? scenario : only) = args[i + 1];
      ++i;
    } else {
      std::cerr << "kvsim reboot: unknown argument " << args[i]
                << "\nusage: kvsim reboot --scenario FILE [--controller NAME]\n";
      return 2;
    }
  }
  if (scenario.empty()) {
    std::cerr << "usage: kvsim reboot --scenario FILE [--controller NAME]\n";
    return 2;
  }
  try {
    ScenarioStore store(scenario);
    // With no name given, every controller is reset, so nothing can be missing.
    bool found = only.empty();
    std::vector<std::string> lines;
    store.update([&](Json& state) {
      for (Json& c : state["controllers"]) {
        const std::string name = c.value("name", std::string());
        if (!only.empty() && name != only) continue;
        found = true;
        // Every matching controller is reset at the scenario's simulated time, and one line gives
        // its running version, or "(unknown)".
        resetController(c, simulatedNowMs(state));
        const Json fw = c.value("firmware", Json::object());
        lines.push_back(name + ": running " + (fw.contains("running") && fw["running"].is_string()
                                                   ? fw["running"].get<std::string>()
                                                   : std::string("(unknown)")));
      }
      return true;
    });
    // Lines are printed only after the update, and not at all when the named controller is absent.
    if (!found) {
      std::cerr << "kvsim reboot: no controller named " << only << " in " << scenario << "\n";
      return 1;
    }
    for (const std::string& line : lines) std::cout << line << "\n";
    return 0;
  } catch (const ScenarioError& e) {
    std::cerr << "kvsim reboot: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kvsim
