/*
 * Sends one alert mail over a plain SMTP connection. sendMail resolves the configured server,
 * connects with 30-second send and receive limits, and runs the dialogue: greeting, HELO or EHLO,
 * optional authentication, MAIL, RCPT, DATA and QUIT. Replies are read one byte at a time by
 * readReply into a process-wide buffer guarded by replyMutex, so last_mail_reply can return the
 * last reply any mailer read. command sends a text and judges the reply by its first character.
 */
#include "mailer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "mail_password.h"
#include "settings.h"

namespace {

// The last reply read by any mailer of the process.
char replyBuffer[Mailer::kReplySize];
std::mutex replyMutex;

// Skips leading spaces and returns the text up to the next space; text of spaces only comes back
// unchanged.
std::string firstWord(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return text;
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool holdsLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string base64(const std::string& bytes) {
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1);
  base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
  return out.data();
}

// Lines of the body that begin with "." get a second one, so that no line of
// the text can end the mail data early.
std::string dotStuffed(const char* body) {
  std::string out;
  bool lineStart = true;
  for (const char* p = body; *p != '\0'; ++p) {
    // A line that starts with a dot gets a second one: ".end" becomes "..end".
    if (lineStart && *p == '.') out += '.';
    out += *p;
    lineStart = *p == '\n';
  }
  return out;
}

void sendAll(int fd, const std::string& text) {
  // Sends in pieces of at most 1024 bytes; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  for (std::size_t i = 0; i < text.size(); i += 1024) {
    const std::size_t n = text.size() - i < 1024 ? text.size() - i : 1024;
    ::send(fd, text.data() + i, n, MSG_NOSIGNAL);
  }
}

}  // namespace

Mailer::Mailer(const Settings* settings) : settings_(settings) {}

void Mailer::readReply(char* buffer, std::size_t size) {
  std::size_t n = 0;
  int emptyTries = 0;
  bool started = false;
  buffer[0] = '\0';
  // Leaves room for the NUL. Leading CR, LF and spaces are skipped, which drops the line end left
  // from the previous reply, and the first CR or LF after that ends the line.
  while (n + 1 < size) {
    char c = 0;
    const ssize_t r = ::recv(socket_, &c, 1, 0);
    if (r < 0) {
      buffer[0] = '\0';
      return;
    }
    // A receive of zero bytes is retried after a 100 ms pause until kEmptyReceiveTries is passed;
    // a receive error, the 30 s timeout included, gives an empty reply.
    if (r == 0) {
      if (++emptyTries > kEmptyReceiveTries) {
        buffer[0] = '\0';
        return;
      }
      const timespec pause{0, 100000L * 1000L};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    if (!started && (c == '\r' || c == '\n' || c == ' ')) continue;
    started = true;
    if (c == '\r' || c == '\n') break;
    buffer[n++] = c;
  }
  buffer[n] = '\0';
}

int Mailer::command(const char* text) {
  sendAll(socket_, text);
  std::lock_guard lock(replyMutex);
  replyBuffer[0] = '\0';
  readReply(replyBuffer, sizeof replyBuffer);
  // Only a reply starting with 4 or 5 counts as refused, so an empty reply counts as accepted.
  return replyBuffer[0] == '4' || replyBuffer[0] == '5' ? 1 : 0;
}

int Mailer::sendMail(const char* body) {
  if (body == nullptr || *body == '\0') return 1;
  const std::string server = settings_->getEmailServer();
  if (server.empty()) return 2;
  // Only the first word of the server setting, at most 127 characters, is resolved; the port comes
  // from its own setting.
  const std::string serverName = firstWord(server).substr(0, 127);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(serverName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 2;
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(settings_->getEmailServerPort() & 0xFFFF));

  const std::string login = settings_->getEmailServerLogin();
  const std::string password = settings_->getEmailServerPasswd();
  const std::string sender = settings_->getEmailSender();
  const std::string recipient = settings_->getEmailRecipient();
  // A line end in an address would smuggle further commands into the dialogue.
  if (holdsLineEnd(sender) || holdsLineEnd(recipient) || holdsLineEnd(login)) return 5;

  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    socket_ = 0;
    return 3;
  }
  const timeval limit{30, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    socket_ = 0;
    return 4;
  }

  const std::string crlf = "\r\n";
  const std::string hostName = host_.getHostName();
  auto dialogue = [&]() -> int {
    {
      std::lock_guard lock(replyMutex);
      replyBuffer[0] = '\0';
      readReply(replyBuffer, sizeof replyBuffer);
      // The server's greeting must start with 2 before anything is sent.
      if (replyBuffer[0] != '2') return 5;
    }
    sendAll(socket_, (login.empty() ? "HELO " : "EHLO ") + hostName + crlf);
    std::string greeting;
    {
      std::lock_guard lock(replyMutex);
      replyBuffer[0] = '\0';
      std::size_t used = 0;
      // Collects the lines of the EHLO reply, joined by newlines, until the line starting "250 "
      // that ends it or until the buffer is full; a line not starting with 2 ends the dialogue.
      for (;;) {
        char line[kReplySize];
        readReply(line, sizeof line);
        if (line[0] != '2') return 5;
        const std::size_t length = std::strlen(line);
        if (used + length + 2 > sizeof replyBuffer) break;  // no more room
        if (used > 0) replyBuffer[used++] = '\n';
        std::memcpy(replyBuffer + used, line, length + 1);
        used += length;
        if (std::strncmp(line, "250 ", 4) == 0) break;
      }
      greeting = replyBuffer;
    }
    int result = 0;
    // Authentication happens only when a reply line starts with "250-AUTH", and PLAIN is tried
    // before LOGIN; with neither the mail goes out unauthenticated and the result stays 0.
    const std::size_t auth = greeting.find("250-AUTH");
    if (auth != std::string::npos) {
      const std::string offered = greeting.substr(auth);
      if (offered.find("PLAIN") != std::string::npos) {
        std::string message;
        // The PLAIN credentials are an empty authorization name, the login and the password,
        // separated by NUL bytes and sent as one base64 text.
        message += '\0';
        message += login;
        message += '\0';
        message += password;
        if (command(("AUTH PLAIN " + base64(message) + crlf).c_str()) != 0) return 5;
        result = 112;
      } else if (offered.find("LOGIN") != std::string::npos) {
        if (command(("AUTH LOGIN" + crlf).c_str()) != 0) return 5;
        if (command((base64(login) + crlf).c_str()) != 0) return 5;
        if (command((base64(password) + crlf).c_str()) != 0) return 5;
        result = 113;
      }
    }
    // A sender without '@' becomes its first word at this host: "alerts" on host "gw" gives
    // <alerts@gw>.
    const std::string from = sender.find('@') != std::string::npos ? "<" + sender + ">"
                                                                   : "<" + firstWord(sender) + "@" + hostName + ">";
    if (from.size() >= 1024) return 5;
    if (command(("MAIL From:" + from + crlf).c_str()) != 0) return 5;
    // Recipients separated by commas or semicolons get one RCPT each, and the mail goes on if the
    // server accepts one or more of them.
    if (recipient.find_first_of(",;") != std::string::npos) {
      int accepted = 0;
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = recipient.find_first_of(",;", start);
        const std::string piece = recipient.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.size() < 1000 && command(("RCPT To:<" + piece + ">" + crlf).c_str()) == 0) ++accepted;
        if (end == std::string::npos) break;
        start = end + 1;
      }
      if (accepted == 0) return 5;
    } else if (recipient.size() >= 1000 || command(("RCPT To:<" + recipient + ">" + crlf).c_str()) != 0) {
      return 5;
    }
    if (command(("DATA" + crlf).c_str()) != 0) return 5;
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char date[64] = {}, zone[16] = {};
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, " %z", &local);
    std::string message = "Date: " + std::string(date) + zone + crlf;
    message += "From: " + sender + crlf;
    message += "To: " + recipient + crlf;
    message += "Subject: Kavex Zorim2 alert -- host: " + hostName + crlf + crlf;
    message += dotStuffed(body) + crlf;
    // CRLF, a dot and CRLF end the data, and the reply read after it is the server's verdict on
    // the whole mail.
    message += crlf + "." + crlf;
    if (command(message.c_str()) != 0) return 5;
    return result;
  };
  const int result = dialogue();
  // QUIT is sent whatever the dialogue returned, and its reply is not read.
  sendAll(socket_, "QUIT" + crlf);
  ::close(socket_);
  socket_ = 0;
  return result;
}

std::string last_mail_reply() {
  std::lock_guard lock(replyMutex);
  return std::string(replyBuffer, strnlen(replyBuffer, sizeof replyBuffer));
}
