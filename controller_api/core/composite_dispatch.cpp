// The FamilyDispatch operations with logic of their own: the family code,
// the firmware-feature flag, the maxima, the automatic-detection answer and
// AV mode with its LBA-reordering step.
#include <cstring>
#include <type_traits>

#include "core/family_dispatch.h"

namespace kv {

using namespace dispatch;

namespace {

constexpr int32_t kApiInvalidArgument = 122;
// Controller error "Parameter index does not exist": a controller without
// the LBA-reordering setting.
constexpr int32_t kControllerNoSuchParameter = 0x10C;
// Firmware levels above this one have the newer firmware features.
constexpr uint32_t kNewFeaturesLevel = 35;

// The maxima: the port count stands in for each maximum on families 4 and
// 6 and on the older series; family 8 has its own answers.
constexpr Rule kMaxima{"maxima", kShape2.with(KV_FAMILY_YELVA, Impl::Yelva), kAnyKind,
                       Decider::Argument};
constexpr Rule kAutoDetect{"getAutoDetect", kShape4, kAnyKind, Decider::Argument};
constexpr Rule kEnableAvMode{"enableAvMode", kShape4, kAnyKind, Decider::Argument};

}  // namespace

int FamilyDispatch::getControllerFamily(ObjectId id, int32_t* out) {
  if (!hasValidSlot(id)) return ApiError::failApi(kApiInvalidControllerId);
  const ControllerFamily family = OsLayer::getFamily(id);
  int32_t code = -1;
  switch (family) {
    case 3:
    case 4:
    case 8:
    case 9:
      code = family;
      break;
    case 6:
    case 7:
      code = 6;
      break;
    default:
      return -1;
  }
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  *out = code;
  return 0;
}

int FamilyDispatch::supportsNewFirmwareFeatures(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (!hasValidSlot(id)) return ApiError::failApi(kApiInvalidControllerId);
  const ControllerFamily family = OsLayer::getFamily(id);
  if (family != KV_FAMILY_VANTOR && family != KV_FAMILY_YELVA) {
    *out = 0;
    return 0;
  }
  uint32_t level = 0;
  if (NessaFamily::instance().getFirmwareLevel(id, &level) != 0) return -1;
  *out = level > kNewFeaturesLevel ? 1 : 0;
  return 0;
}

// Family 8 answers each maximum itself; every other served family answers
// with its port count.
template <typename Family>
constexpr bool kHasOwnMaxima = std::is_same_v<std::decay_t<Family>, NessaFamilyYelva>;

int FamilyDispatch::getMaxUnitCount(ObjectId id, int32_t* out) {
  return run<kMaxima>(id, [&](auto& family) {
    if constexpr (kHasOwnMaxima<decltype(family)>) return family.getMaxUnitCount(id, out);
    else return family.getPortCount(id, out);
  });
}
int FamilyDispatch::getMaxActiveUnitCount(ObjectId id, int32_t* out) {
  return run<kMaxima>(id, [&](auto& family) {
    if constexpr (kHasOwnMaxima<decltype(family)>) return family.getMaxActiveUnitCount(id, out);
    else return family.getPortCount(id, out);
  });
}
int FamilyDispatch::getMaxDrivesPerUnit(ObjectId id, int32_t* out) {
  return run<kMaxima>(id, [&](auto& family) {
    if constexpr (kHasOwnMaxima<decltype(family)>) return family.getMaxDrivesPerUnit(id, out);
    else return family.getPortCount(id, out);
  });
}

// Automatic detection is never reported as on; no request is sent.
int FamilyDispatch::getAutoDetect(ObjectId id, uint32_t, uint32_t, uint8_t* out) {
  return run<kAutoDetect>(id, [&](NessaFamily&) {
    if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
    *out = 0;
    return 0;
  });
}

// AV mode on, then LBA reordering off; a controller that has no
// LBA-reordering setting still counts as done.
int FamilyDispatch::enableAvMode(ObjectId id) {
  return run<kEnableAvMode>(id, [&](NessaFamily& family) {
    const uint8_t on = 1;
    if (family.setAvMode(id, &on) == -1) return -1;
    if (family.setLbaReordering(id, 0) == 0) return 0;
    ::ApiError last;
    kv_get_last_error(&last);
    if (last.controllerCode == kControllerNoSuchParameter) {
      ApiError::clear();
      return 0;
    }
    return -1;
  });
}

}  // namespace kv
