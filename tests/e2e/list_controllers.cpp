// A small program built against the controller API (the daemon's build): it
// prints the controllers the library finds, with their families. The e2e
// tests start it through `kvsim run`.
#include <cstdio>

#include "kvapi/kvapi.h"

int main() {
  ObjectIdList16 list;
  if (kv_get_controller_list(&list) != 0) {
    ApiError error;
    kv_get_last_error(&error);
    std::printf("controller list failed: %s\n", error.text);
    return 1;
  }
  std::printf("controllers: %u\n", list.count);
  for (unsigned i = 0; i < list.count && i < 16; ++i) {
    int32_t family = -1;
    kv_get_controller_family(list.ids[i], &family);
    std::printf("controller %u family %d\n", static_cast<unsigned>(list.ids[i].bytes[1]), static_cast<int>(family));
  }
  return 0;
}
