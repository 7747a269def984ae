#include <gtest/gtest.h>

#include "kvapi/kvapi.h"

TEST(UpdateToolBuild, CarriesItsOwnApiVersion) { EXPECT_STREQ("2.04.00.009", kv_get_api_version()); }
