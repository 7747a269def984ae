// The SMTP password is held plain in memory but stored in the configuration
// file encrypted with Blowfish-CBC under a key taken from the SMTP login,
// behind four random bytes, and base64-encoded. The base64 coder also serves
// the SMTP authentication.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the buffer that encrypt_mail_password works in.
inline constexpr std::size_t kStoredPasswordSize = 256;

// Replaces the password text in buffer (at least kStoredPasswordSize bytes,
// NUL-terminated) by its stored form; on any failure the buffer stays as it was.
void encrypt_mail_password(const char* login, char* buffer);

// Replaces the stored form in buffer (size bytes, NUL-terminated) by the
// password; when it does not decrypt the buffer stays as it was.
void decrypt_mail_password(const char* login, char* buffer, std::size_t size);

// Writes the base64 text of the data with its NUL (out holds at least
// 4 * ((length + 2) / 3) + 1 bytes); returns the position of the NUL.
char* base64_encode(const uint8_t* data, std::size_t length, char* out);

// Decodes text into out (at most capacity bytes) and reports the number of
// bytes. 0 when the text was decoded within capacity, 1 when decoding stopped
// because out was full.
int base64_decode(const char* text, uint8_t* out, std::size_t capacity, std::size_t* length);
