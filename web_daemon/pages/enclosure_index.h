// The position of an enclosure in its controller's enclosure list, as the
// enclosure pages number them.
#pragma once

#include <cstdint>

#include "kvapi/kvapi.h"

// The first position of the controller's enclosure list whose id decodes to
// the enclosure number; -1 when the list cannot be read or used, -2 when the
// enclosure is not in it.
int find_enclosure_index(ObjectId controller, uint8_t enclosure);
