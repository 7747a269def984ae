// A newer-family controller of the Yelva generation (family 8): drive
// connections, capacity counters and enclosure link-speed limits.
#pragma once

#include "controllers/controller_ambrel.h"

class ControllerYelva : public ControllerAmbrel {
public:
  ControllerYelva(const std::string& name, int number, ObjectId id);
  ~ControllerYelva() override = default;

  // Not offered by this generation: code 24, "Not Supported".
  int setIgnoreFuaWrite(std::istream& words, const std::string& value) override;
  std::string getIgnoreFuaWrite() override;
  int setOnDegrade(const std::string& word) override;

  int getMaxConnections() override;
  int getMaxActiveDrives() override;
  int getMaxUnits() override;
  int getMaxDrives() override;
  int getMaxActiveUnits() override;
  int getMaxDrivesPerUnit() override;
  int getNumPhys() override;
  int getNumActiveDrives() override;
  // "Auto", "1.5 Gbps", "3.0 Gbps" or "N/A".
  std::string getSasEnclosureLinkLimit() override;
  std::string getSataEnclosureLinkLimit() override;
  // Units that are neither CBOD nor spares; a failed read counts nothing.
  int getNumActiveUnits() override;
};
