// Base64 and the stored form of the mail password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mail_password.h"

namespace {

struct EncodeCase {
  const char* data;
  const char* text;
};

TEST(Base64, EncodesGroupsWithPadding) {
  const EncodeCase cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const EncodeCase& c : cases) {
    char out[32];
    char* end = base64_encode(reinterpret_cast<const uint8_t*>(c.data), std::strlen(c.data), out);
    EXPECT_STREQ(out, c.text) << c.data;
    EXPECT_EQ(end, out + std::strlen(c.text));
  }
}

struct DecodeCase {
  const char* text;
  std::string bytes;
};

TEST(Base64, DecodesTheTextAndStopsWhereItEnds) {
  const DecodeCase cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYg", "foob"},     // a final group of two without padding
      {"Zm9vYmE", "fooba"},   // of three
      {" Zm9v", ""},          // a blank first ends at once
      {"Zm 9v", "f"},         // a blank third gives the complete byte
      {"Zm9 v", "fo"},        // a blank fourth gives two bytes
      {"Zg==Zm9v", "f"},      // padding ends the decoding
      {"Zg=", "f"},           // "=" outside a final group of four
      {"Z", ""},              // a single character decodes nothing
      {"Zm9v\xC3\xA9", "foo"},  // bytes above 127 are outside the alphabet
  };
  for (const DecodeCase& c : cases) {
    uint8_t out[32];
    std::size_t n = 99;
    EXPECT_EQ(base64_decode(c.text, out, sizeof out, &n), 0) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
  }
}

TEST(Base64, DecodingNeverWritesPastTheCapacity) {
  uint8_t out[4] = {0, 0, 0, 0xEE};
  std::size_t n = 0;
  EXPECT_EQ(base64_decode("Zm9vYmFy", out, 3, &n), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[3], 0xEE);
}

std::string encrypted(const char* login, const std::string& password) {
  char buffer[kStoredPasswordSize] = {};
  std::memcpy(buffer, password.data(), password.size());
  encrypt_mail_password(login, buffer);
  return buffer;
}

std::string decrypted(const char* login, const std::string& stored) {
  char buffer[1024] = {};
  std::memcpy(buffer, stored.data(), stored.size());
  decrypt_mail_password(login, buffer, sizeof buffer);
  return buffer;
}

TEST(MailPassword, RoundTripsAndDiffersFromSaveToSave) {
  const std::string a = encrypted("login", "hunter2");
  const std::string b = encrypted("login", "hunter2");
  EXPECT_NE(a, b);
  EXPECT_EQ(decrypted("login", a), "hunter2");
  EXPECT_EQ(decrypted("login", b), "hunter2");
}

TEST(MailPassword, KeyIsTheFirstSixteenCharactersOfTheLogin) {
  const std::string stored = encrypted("abcdefghijklmnopqrst", "pw");
  EXPECT_EQ(decrypted("abcdefghijklmnop", stored), "pw");
  EXPECT_EQ(decrypted("abcdefghijklmnoX", stored), stored) << "another key leaves the stored text";
}

TEST(MailPassword, LengthsAtTheLimits) {
  EXPECT_EQ(encrypted("l", std::string(83, 'x')).size(), 120u);
  const std::string full(128, 'y');
  EXPECT_EQ(decrypted("l", encrypted("l", full)), full);
  const std::string longer(129, 'z');
  EXPECT_EQ(decrypted("l", encrypted("l", longer)), std::string(127, 'z'));
}

}  // namespace
