// The dispatch table: one row per library operation that is routed by the
// controller's family, stating its family columns (shape), the object kinds
// it accepts, and which id decides the family.
//
// Read by family_dispatch.h through KV_DISPATCH_ROW; deliberately without an
// include guard. A row may only name implementations that exist: while the
// older series does not have an operation yet, its column is refusing(3)
// (API code 2). Add rows anywhere; keep one row per operation.
//
//               operation                     shape                              kind check               deciding id

// Controller information.
KV_DISPATCH_ROW(getControllerModel,           kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerSerial,          kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setControllerSerial,          kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerPcbVersion,      kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerPchipVersion,    kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerFirmwareVersion, kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerMonitorVersion,  kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerMemorySize,      kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getErrorLog,                  kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriverVersion,             kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerAchipVersion,    kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerBiosVersion,     kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getPortCount,                 kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriveCount,                kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getUnitCount,                 kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(commitTransactions,           kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getFirmwareLevel,             kShape3,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getSecondErrorLog,            kShape3,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerFeatures,        kShape4,                           kAnyKind,                Decider::Argument)

// Task rates and schedules.
KV_DISPATCH_ROW(getRebuildRate,               kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setRebuildRate,               kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getVerifyRate,                kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setVerifyRate,                kShape2,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getSelftestFlags,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setSelftestFlags,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getScheduleParam8,            kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getRebuildTask,               kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setRebuildTask,               kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getVerifyTask,                kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setVerifyTask,                kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getSelftestTask,              kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setSelftestTask,              kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getScheduleTasks,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setScheduleTasks,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getVerifyScheduleState,       kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(enableVerifySchedule,         kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(disableVerifySchedule,        kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getRebuildScheduleState,      kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(enableRebuildSchedule,        kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(disableRebuildSchedule,       kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getBasicVerifySchedule,       kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setBasicVerifySchedule,       kShape5,                           kAnyKind,                Decider::Argument)

// Controller settings and policies.
KV_DISPATCH_ROW(getSpinupsAllowed,            kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setSpinupsAllowed,            kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getStaggerTime,               kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setStaggerTime,               kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getExtendedStaggerTime,       kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setExtendedStaggerTime,       kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getAutoRebuildPolicy,         kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setAutoRebuildPolicy,         kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getAvMode,                    kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(enableAvModeOnly,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(disableAvMode,                kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getLbaReordering,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setLbaReordering,             kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getExportJbodPolicy,          kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setExportJbodPolicy,          kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getForceDriveCacheOn,         kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setForceDriveCacheOn,         kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getMultiLunPolicy,            kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setMultiLunPolicy,            kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getLunSize,                   kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setLunSize,                   kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDisableCacheOnDegrade,     kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setDisableCacheOnDegrade,     kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getControllerSetting35,       kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setControllerSetting35,       kShape4,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getIgnoreFuaPolicy,           kShape10,                          kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(setIgnoreFuaPolicy,           kShape10,                          kAnyKind,                Decider::Argument)

// Single values of the drive and phy tables.
KV_DISPATCH_ROW(getDriveInterface,            kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDrivePortCount,            kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriveConnections,          kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriveReallocatedSectors,   kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDrivePowerOnHours,         kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriveTemperature,          kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getDriveSpindleSpeed,         kShape5,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getPhyDeviceType,             kShape5,                           kindIs(KV_KIND_PHY, 120), Decider::Argument)

// Firmware image check, compatibility report and download.
KV_DISPATCH_ROW(checkFirmwareImage,           kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(downloadFirmware,             kShape1,                           kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getFirmwareCompatibilityFromFile, kShape3,                       kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(getFirmwareCompatibility,     kShape3,                           kAnyKind,                Decider::Argument)

// Operations only the older series has: every other code is refused.
KV_DISPATCH_ROW(pauseRebuild,                 kShape12,                          kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(resumeRebuild,                kShape12,                          kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(startMediaScan,               kShape12,                          kAnyKind,                Decider::Argument)
KV_DISPATCH_ROW(stopMediaScan,                kShape12,                          kAnyKind,                Decider::Argument)
