// Sends one mail per call through the SMTP server of the settings (plain
// SMTP over TCP, AUTH PLAIN or LOGIN when a login is set and offered).
#pragma once

#include <cstddef>
#include <string>

#include "host_info.h"

class Settings;

class Mailer {
public:
  static constexpr std::size_t kReplySize = 1024;
  // A receive that delivers nothing is retried this many times, 100 ms apart.
  static constexpr int kEmptyReceiveTries = 50;

  explicit Mailer(const Settings* settings);

  // 0 sent; 112 sent after AUTH PLAIN; 113 sent after AUTH LOGIN; 1 empty
  // body; 2 no server or unresolvable; 3 no socket; 4 no connection; 5 a step
  // refused (also a sender or recipient holding a line end).
  int sendMail(const char* body);
  // Sends text and reads one reply line; 1 when it begins with "4" or "5".
  int command(const char* text);
  // Reads one reply line into buffer (size bytes).
  void readReply(char* buffer, std::size_t size);

private:
  int socket_ = 0;
  const Settings* settings_;
  HostInfo host_;
};

// The server's last reply line as it came (cut to the reply buffer); whoever
// shows it escapes it for where it lands.
std::string last_mail_reply();
