// The FamilyDispatch operations that only the older series has: pausing and
// resuming a rebuild, starting and stopping the media scan. Every other
// family code, -1 included, is refused with "Feature not supported".
#include "core/family_dispatch.h"

namespace kv {

using namespace dispatch;

int FamilyDispatch::pauseRebuild(ObjectId id) {
  return run<rules::pauseRebuild>(id, [&](TolvaFamily& family) { return family.pauseRebuild(id); });
}
int FamilyDispatch::resumeRebuild(ObjectId id) {
  return run<rules::resumeRebuild>(id, [&](TolvaFamily& family) { return family.resumeRebuild(id); });
}
int FamilyDispatch::startMediaScan(ObjectId id) {
  return run<rules::startMediaScan>(id, [&](TolvaFamily& family) { return family.startMediaScan(id); });
}
int FamilyDispatch::stopMediaScan(ObjectId id) {
  return run<rules::stopMediaScan>(id, [&](TolvaFamily& family) { return family.stopMediaScan(id); });
}

}  // namespace kv
