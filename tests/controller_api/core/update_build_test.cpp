/*
 * Checks the version string the update-tool build reports, and that each unsupported entry point
 * returns -1 and replaces whatever record was set with an API-only Feature not supported record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/api_error.h"
#include "kvapi/kvapi.h"

TEST(UpdateToolBuild, CarriesItsOwnApiVersion) { EXPECT_STREQ("2.04.00.009", kv_get_api_version()); }

TEST(UpdateToolBuild, UnsupportedEntryPointsReplaceTheRecordWithFeatureNotSupported) {
  for (int (*entry)(void) : {kv_unsupported_1, kv_unsupported_2, kv_unsupported_3}) {
    // A record with an operating-system, a driver and a controller part.
    kv::ApiError::clear();
    kv::ApiError::set(KV_ERR_API | KV_ERR_OS | KV_ERR_DRIVER | KV_ERR_CONTROLLER | KV_ERR_NESSA, 45, 5, 0x1002,
                      0x0104, "controller text", nullptr);
    EXPECT_EQ(-1, entry());
    ::ApiError e;
    // The 0x5A fill proves that kv_get_last_error writes every field, the empty controller text
    // included, instead of leaving old bytes in place.
    std::memset(&e, 0x5A, sizeof e);
    kv_get_last_error(&e);
    EXPECT_EQ(1u, e.flags);
    EXPECT_EQ(2, e.apiCode);
    EXPECT_EQ(0, e.osErrno);
    EXPECT_EQ(0, e.driverCode);
    EXPECT_EQ(0, e.controllerCode);
    EXPECT_STREQ("", e.controllerText);
    EXPECT_STREQ("(0x0B:0x0002): Feature not supported", e.text);
  }
}
