// Public entry points of the operations that only the older series has.
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"

extern "C" {

int kv_pause_rebuild(ObjectId id) { return kv::FamilyDispatch::instance().pauseRebuild(id); }
int kv_resume_rebuild(ObjectId id) { return kv::FamilyDispatch::instance().resumeRebuild(id); }
int kv_start_media_scan(ObjectId id) { return kv::FamilyDispatch::instance().startMediaScan(id); }
int kv_stop_media_scan(ObjectId id) { return kv::FamilyDispatch::instance().stopMediaScan(id); }

}  // extern "C"
