// Public entry points of controller-level operations.
#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"

extern "C" {

int kv_get_controller_list(ObjectIdList16* list) { return kv::OsLayer::listControllers(list); }

}  // extern "C"
