/*
 * Encrypts and decrypts the stored mail password with Blowfish-CBC through the OpenSSL EVP
 * interface and codes the ciphertext as base64. Both directions go through startCipher, which
 * fetches the cipher once per process and keys it from the login. Both work in place on the
 * caller's buffer and leave it unchanged when any step fails. Encryption puts four random bytes
 * before the password; decryption checks the padding and removes them.
 */
#include "mail_password.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kLongestPassword = 128;

// Maps a character of the standard base64 alphabet to its 6-bit value, and anything else, '='
// included, to -1.
int alphabetIndex(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Blowfish lives in the legacy provider; the default provider stays loaded
// beside it for everything else in the process.
const EVP_CIPHER* blowfishCbc() {
  static std::once_flag once;
  static EVP_CIPHER* cipher = nullptr;
  // call_once makes the provider loading and the fetch happen once even when several threads ask
  // first; a failed fetch stays null and makes every later startCipher fail.
  std::call_once(once, [] {
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
  });
  return cipher;
}

std::array<unsigned char, kKeySize> keyFromLogin(const char* login) {
  std::array<unsigned char, kKeySize> key{};
  // Logins shorter than 16 bytes leave the rest of the key zero; longer ones give only their first
  // 16 bytes.
  const std::size_t n = login == nullptr ? 0 : strnlen(login, kKeySize);
  std::memcpy(key.data(), login, n);
  return key;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool startCipher(const CipherContext& ctx, const char* login, int encrypt) {
  const EVP_CIPHER* cipher = blowfishCbc();
  if (!ctx || cipher == nullptr) return false;
  const auto key = keyFromLogin(login);
  const unsigned char iv[8] = {};
  // The cipher is chosen first and keyed second, because Blowfish takes keys of variable length
  // and the length of 16 must be set before the key is given.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt) != 1) return false;
  if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(kKeySize)) != 1) return false;
  return EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv, encrypt) == 1;
}

}  // namespace

char* base64_encode(const uint8_t* data, std::size_t length, char* out) {
  std::size_t i = 0;
  char* o = out;
  // Each group of three bytes becomes four characters; a last one or two bytes are padded with
  // '=', so the single byte 0x00 gives AA==.
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (length - i == 1) {
    const uint32_t v = uint32_t{data[i]} << 16;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (length - i == 2) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
  *o = '\0';
  return o;
}

int base64_decode(const char* text, uint8_t* out, std::size_t capacity, std::size_t* length) {
  std::size_t n = 0;
  bool full = false;
  auto put = [&](uint8_t b) {
    // A byte that does not fit sets full, which stops the loop and makes the result 1.
    if (n >= capacity) {
      full = true;
      return false;
    }
    out[n++] = b;
    return true;
  };
  const std::size_t total = text == nullptr ? 0 : std::strlen(text);
  std::size_t i = 0;
  // Decodes group by group while two or more characters remain; a group cut short by the end of
  // the text or by a character outside the alphabet still yields the bytes its complete characters
  // carry, and decoding stops there.
  while (total - i >= 2 && !full) {
    const std::size_t remaining = total - i;
    const auto* g = reinterpret_cast<const unsigned char*>(text + i);
    const int c0 = alphabetIndex(g[0]), c1 = alphabetIndex(g[1]);
    if (c0 < 0 || c1 < 0) break;
    const auto b0 = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
    if (remaining == 2) {
      put(b0);
      break;
    }
    const int c2 = alphabetIndex(g[2]);
    if (c2 < 0) {
      // "==" closes a final group of four; anything else outside the
      // alphabet ends the decoding after the complete byte.
      put(b0);
      break;
    }
    const auto b1 = static_cast<uint8_t>(((c1 & 15) << 4) | (c2 >> 2));
    if (remaining == 3) {
      if (put(b0)) put(b1);
      break;
    }
    const int c3 = alphabetIndex(g[3]);
    if (c3 < 0) {
      if (put(b0)) put(b1);
      break;
    }
    const auto b2 = static_cast<uint8_t>(((c2 & 3) << 6) | c3);
    if (put(b0) && put(b1)) put(b2);
    i += 4;
  }
  *length = n;
  return full ? 1 : 0;
}

void encrypt_mail_password(const char* login, char* buffer) {
  std::size_t passwordLength = strnlen(buffer, kStoredPasswordSize);
  if (passwordLength >= kStoredPasswordSize) return;  // not a terminated text
  // Longer passwords are cut to 127 bytes, so 4 lead bytes and the password pad to at most 136
  // bytes.
  if (passwordLength > kLongestPassword) passwordLength = kLongestPassword - 1;

  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!startCipher(ctx, login, 1)) return;
  unsigned char lead[4];
  if (RAND_bytes(lead, sizeof lead) != 1) return;
  // The four random lead bytes make the same password encrypt differently each time; the high four
  // bits of the first are fixed and the low four stay random.
  lead[0] = static_cast<unsigned char>((lead[0] & 0x0F) | 0x10);

  unsigned char encrypted[kStoredPasswordSize];
  int total = 0, n = 0;
  if (EVP_CipherUpdate(ctx.get(), encrypted, &n, lead, sizeof lead) != 1) return;
  total += n;
  if (EVP_CipherUpdate(ctx.get(), encrypted + total, &n, reinterpret_cast<const unsigned char*>(buffer),
                       static_cast<int>(passwordLength)) != 1)
    return;
  total += n;
  if (EVP_CipherFinal_ex(ctx.get(), encrypted + total, &n) != 1) return;
  total += n;
  // 4 + 128 bytes pad to 136, whose base64 text (184 characters) fits the buffer.
  char text[kStoredPasswordSize];
  base64_encode(encrypted, static_cast<std::size_t>(total), text);
  // The stored text replaces the password only after every step succeeded, so a failure leaves the
  // plain password in place.
  std::memcpy(buffer, text, std::strlen(text) + 1);
}

void decrypt_mail_password(const char* login, char* buffer, std::size_t size) {
  if (size == 0 || strnlen(buffer, size) >= size) return;
  uint8_t decoded[kStoredPasswordSize];
  std::size_t decodedLength = 0;
  // Text that would decode to more than 256 bytes cannot be a stored form, and the buffer is kept.
  if (base64_decode(buffer, decoded, sizeof decoded, &decodedLength) != 0) return;  // too long to be ours

  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!startCipher(ctx, login, 0)) return;
  unsigned char plain[kStoredPasswordSize + 8];
  int total = 0, n = 0;
  if (EVP_CipherUpdate(ctx.get(), plain, &n, decoded, static_cast<int>(decodedLength)) != 1) return;
  total += n;
  // The final step checks the block padding, so a wrong login or text that was never encrypted
  // usually fails here and leaves the buffer unchanged.
  if (EVP_CipherFinal_ex(ctx.get(), plain + total, &n) != 1) return;
  total += n;
  // Fewer than four bytes cannot hold the lead bytes; the password is what follows them and must
  // fit size together with its NUL.
  if (total < 4) return;
  const std::size_t passwordLength = static_cast<std::size_t>(total) - 4;
  if (passwordLength + 1 > size) return;
  std::memcpy(buffer, plain + 4, passwordLength);
  buffer[passwordLength] = '\0';
  OPENSSL_cleanse(plain, sizeof plain);
}
