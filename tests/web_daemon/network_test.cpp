// The listening socket and the TLS context with its key file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "listen_socket.h"
#include "settings.h"
#include "temp_dir.h"
#include "tls_context.h"

namespace {

TEST(ListenSocket, OpensOnceAndRefusesABusyPort) {
  ListenSocket first;
  ASSERT_EQ(first.open(0), 0);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ASSERT_EQ(::getsockname(first.descriptor(), reinterpret_cast<sockaddr*>(&a), &n), 0);
  const int port = ntohs(a.sin_port);
  const int descriptor = first.descriptor();
  EXPECT_EQ(first.open(port), 101);
  EXPECT_EQ(first.descriptor(), descriptor);

  ListenSocket second;
  EXPECT_EQ(second.open(port), 2);
  char address[16];
  ListenSocket closed;
  EXPECT_EQ(closed.accept(address), -1);
  EXPECT_STREQ(address, "0.0.0.0");
}

TEST(TlsContext, PassPhraseCallbackNeedsRoomForTheTerminator) {
  TempDir dir;
  Settings settings(dir.file("zorim2.conf"));
  TlsContext context(&settings, dir.path().c_str());
  ASSERT_NE(context.context(), nullptr);
  char five[5], six[6];
  EXPECT_EQ(tls_pass_phrase_callback(five, 5, 0, nullptr), 0);
  EXPECT_EQ(tls_pass_phrase_callback(six, 6, 0, nullptr), 5);
  EXPECT_STREQ(six, "Pendu");
}

TEST(TlsContext, KeyFileIsMadeOnceOwnerReadOnlyAndReused) {
  TempDir dir;
  Settings settings(dir.file("zorim2.conf"));
  {
    TlsContext first(&settings, dir.path().c_str());
    ASSERT_NE(first.context(), nullptr);
  }
  const std::string pem = dir.read("zorim2.pem");
  EXPECT_EQ(pem.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC"), 0u);
  EXPECT_LT(pem.find("PRIVATE KEY-----"), pem.find("-----BEGIN CERTIFICATE-----"));
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("zorim2.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0400u);
  TlsContext second(&settings, dir.path().c_str());
  EXPECT_NE(second.context(), nullptr);
  EXPECT_EQ(dir.read("zorim2.pem"), pem);

  // Another pass phrase cannot open the key: no context.
  dir.write("zorim2.conf", "KeyPassPhrase Other\n");
  settings.load();
  TlsContext wrong(&settings, dir.path().c_str());
  EXPECT_EQ(wrong.context(), nullptr);
}

TEST(TlsContext, MissingDirectoryGivesNoContext) {
  TempDir dir;
  Settings settings(dir.file("zorim2.conf"));
  TlsContext context(&settings, dir.file("absent").c_str());
  EXPECT_EQ(context.context(), nullptr);
}

}  // namespace
