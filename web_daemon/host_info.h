// The host's name and operating-system text, carried by the page controller,
// the TLS context and the mailer.
#pragma once

class HostInfo {
public:
  HostInfo();
  virtual ~HostInfo() = default;

  const char* getHostName() const { return hostName_; }
  const char* getOsText() const { return osText_; }

private:
  char hostName_[128];
  char osText_[52];
};
