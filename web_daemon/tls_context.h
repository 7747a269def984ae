// The TLS server context of the HTTPS service, built from "zorim2.pem" (the
// encrypted private key followed by the certificate). When the file is
// missing a new key and a self-signed certificate are made and written there.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <string>

#include "host_info.h"

class Settings;

class TlsContext : public HostInfo {
public:
  static constexpr const char* kDirectory = "/etc/zorim2";
  static constexpr const char* kFileName = "zorim2.pem";

  // The pass phrase of the key file comes from the settings.
  explicit TlsContext(const Settings* settings, const char* directory = kDirectory);
  ~TlsContext() override;
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Null when the context could not be built.
  SSL_CTX* context() const { return context_; }

private:
  SSL_CTX* context_ = nullptr;
};

// A new context holding the key and certificate of directory/fileName
// (written first when the file is missing), or null.
SSL_CTX* create_ssl_context(const HostInfo& host, const char* directory, const char* fileName, const char* passPhrase);
// 1 when the key and certificate were written to path, else 0 (no partial file is left).
int write_key_and_certificate(const HostInfo& host, const char* path, const char* passPhrase);
EVP_PKEY* generate_rsa_key();
X509* make_self_signed_certificate(const HostInfo& host, EVP_PKEY* key);
// The IPv4 addresses (network byte order) of the interfaces other than lo.
int get_interface_addresses(const HostInfo& host, std::array<uint32_t, 32>& addresses);
// The interface names of "/proc/net/dev" other than "lo".
int list_network_interfaces(const HostInfo& host, std::array<std::string, 32>& names);
// Copies the pass phrase when the buffer can hold it with its NUL; its length, else 0.
int tls_pass_phrase_callback(char* buffer, int size, int rwflag, void* userData);
