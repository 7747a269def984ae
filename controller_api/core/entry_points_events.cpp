// Public entry points of the controller's event log: the four readers and
// posting an event of the caller's.
#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"

namespace {

kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// API code of a posted event whose kind the controller does not know.
constexpr int32_t kApiUnknownEventSource = 131;
constexpr int32_t kApiInvalidArgument = 122;

}  // namespace

extern "C" {

int kv_get_first_event(ObjectId id, EventRecord* event) { return dispatcher().getFirstEvent(id, event); }
int kv_get_last_event(ObjectId id, EventRecord* event) { return dispatcher().getLastEvent(id, event); }
int kv_get_next_event(ObjectId id, uint32_t sequence, EventRecord* event) {
  return dispatcher().getNextEvent(id, sequence, event);
}
int kv_get_previous_event(ObjectId id, uint32_t sequence, EventRecord* event) {
  return dispatcher().getPreviousEvent(id, sequence, event);
}

// Kinds 0 to 3 and 128 (an event with complete sense data) are sent; any
// other kind is refused before the controller is asked.
int kv_post_event(ObjectId id, const PostedEventRecord* event) {
  if (event == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  if (event->kind >= 4 && event->kind != 128) return kv::ApiError::failApi(kApiUnknownEventSource);
  return dispatcher().postEvent(id, event);
}

}  // extern "C"
