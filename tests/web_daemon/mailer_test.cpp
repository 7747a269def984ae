// The SMTP dialogue against a scripted local server: greeting, EHLO with
// authentication, sender and recipients, the data and its end, and refusals.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "mail_password.h"
#include "mailer.h"
#include "scripted_smtp_server.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvtest::ScriptedServer;

class Mail : public ::testing::Test {
protected:
  void configure(int port, const std::string& login, const std::string& recipients) {
    dir.write("zorim2.conf", "EmailServer 127.0.0.1 ignored\nEmailServerPort " + std::to_string(port) +
                                 "\nEmailSender alerts@example.net\nEmailRecipient " + recipients +
                                 "\nEmailServerLogin " + login + "\n");
    ASSERT_EQ(settings.load(), 0);
    if (!login.empty()) settings.setEmailServerPasswd("pw");
  }
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
};

TEST_F(Mail, PlainAuthenticationAndTwoRecipientsOneRefused) {
  // The replies follow the dialogue: greeting, EHLO offering AUTH PLAIN, authentication, MAIL, 550
  // for a@x, 250 for b@y, DATA, end of data, QUIT; with one recipient refused the mail is still
  // sent, and sendMail returns 112 rather than 0.
  ScriptedServer server({"220 hi\r\n", "250-mail.example\r\n250-AUTH LOGIN PLAIN\r\n250 OK\r\n", "235 ok\r\n",
                         "250 ok\r\n", "550 no such user\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n",
                         "221 bye\r\n"});
  configure(server.port(), "bob", "a@x;b@y");
  Mailer mailer(&settings);
  EXPECT_EQ(mailer.sendMail("line one\r\n.hidden\r\nend"), 112);
  const std::string sent = server.received();
  EXPECT_EQ(sent.rfind("EHLO ", 0), 0u) << sent;
  // The PLAIN credential is a NUL, the login, a NUL and the password; its length of 7 is given
  // explicitly because of the embedded NULs.
  const std::string plain = std::string("\0bob\0pw", 7);
  char code[32];
  base64_encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), code);
  EXPECT_NE(sent.find(std::string("AUTH PLAIN ") + code + "\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("MAIL From:<alerts@example.net>\r\nRCPT To:<a@x>\r\nRCPT To:<b@y>\r\nDATA\r\n"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("Subject: Kavex Zorim2 alert -- host: "), std::string::npos);
  // The body line starting with a dot is sent with the dot doubled, and the data ends with CRLF, a
  // dot and CRLF.
  EXPECT_NE(sent.find("\r\nline one\r\n..hidden\r\nend\r\n\r\n.\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("QUIT\r\n"), std::string::npos);
}

TEST_F(Mail, HeloWithoutLoginAndRefusals) {
  ScriptedServer server({"220 hi\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 ok\r\n"});
  configure(server.port(), "", "ops@example.net");
  Mailer mailer(&settings);
  EXPECT_EQ(mailer.sendMail("body"), 0);
  // Without a login the mailer greets with HELO instead of EHLO.
  EXPECT_EQ(server.received().rfind("HELO ", 0), 0u);

  ScriptedServer refusing({"554 go away\r\n"});
  configure(refusing.port(), "", "ops@example.net");
  Mailer second(&settings);
  EXPECT_EQ(second.sendMail("body"), 5);

  // An empty body gives 1 and the server name [none] gives 2, codes that differ from the 5 of the
  // refused greeting.
  EXPECT_EQ(second.sendMail(""), 1);
  settings.setEmailServer("[none]");
  EXPECT_EQ(second.sendMail("body"), 2);
}

TEST_F(Mail, ALineEndInAnAddressIsRefusedBeforeConnecting) {
  configure(9, "", "ops@example.net");
  // The recipient holds a CRLF and a second RCPT command; sendMail returns 5, and port 9 has no
  // scripted server behind it.
  settings.setEmailRecipient("ops@example.net\r\nRCPT To:<evil@x>");
  Mailer mailer(&settings);
  EXPECT_EQ(mailer.sendMail("body"), 5);
}

}  // namespace
