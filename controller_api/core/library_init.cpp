// Builds the library's process-wide objects during static initialisation, in
// a fixed order: the message catalogue, then the driver layer (which finds
// the controllers and decides their families), then the family objects. The
// daemon forks after this, so the child inherits the discovery.
#include "families/nessa_family.h"
#include "messages/api_messages.h"
#include "os/linux_os_layer.h"

namespace {

[[maybe_unused]] const bool kLibraryReady = [] {
  kv::ApiMessages::instance();
  kv::LinuxOsLayer::instance();
  kv::NessaFamily::instance();
  kv::NessaFamilyVantor::instance();
  kv::NessaFamilyYelva::instance();
  kv::NessaFamilyLatest::instance();
  return true;
}();

}  // namespace
