#include "tls_context.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "settings.h"

namespace {

// The process-wide pass-phrase buffer that the key loader reads through the callback.
char passPhraseBuffer[128];

// Modern TLS libraries refuse 1024-bit keys and MD5 signatures at their
// default security level, so the generated key and signature are stronger.
constexpr int kRsaBits = 2048;

// Deleters that let unique_ptr release the stdio file, key and certificate on every early return.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

void addNameEntries(X509_NAME* name, const HostInfo& host, const std::array<uint32_t, 32>& addresses, int count) {
  auto add = [name](const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  };
  add("C", "US");
  add("SN", "Velmora");
  add("L", "Brenholt");
  add("O", "Kavex Inc.");
  add("OU", "Kavex SW-ENG");
  for (int i = 0; i < count; ++i) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addresses[static_cast<std::size_t>(i)];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    add("CN", text);
  }
  add("CN", "127.0.0.1");
  add("CN", "localhost");
  add("CN", host.getHostName());
}

// No config or context is passed, so the value is parsed from its text alone, and a value that
// fails to parse adds nothing. X509_add_ext stores its own copy, so the local extension is freed.
void addExtension(X509* cert, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
  if (ext == nullptr) return;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

// strnlen caps the phrase at 127 characters; a size too small for the phrase plus its NUL gives 0,
// which the library treats as a failed pass-phrase read. E.g. a 10-character phrase needs size 11.
int tls_pass_phrase_callback(char* buffer, int size, int /*rwflag*/, void* /*userData*/) {
  const int length = static_cast<int>(strnlen(passPhraseBuffer, sizeof passPhraseBuffer - 1));
  if (buffer == nullptr || size < length + 1) return 0;
  std::memcpy(buffer, passPhraseBuffer, static_cast<std::size_t>(length) + 1);
  return length;
}

int list_network_interfaces(const HostInfo& /*host*/, std::array<std::string, 32>& names) {
  for (auto& n : names) n.clear();
  std::unique_ptr<std::FILE, FileClose> file(std::fopen("/proc/net/dev", "r"));
  if (!file) return 0;
  int count = 0;
  char line[512];
  // At most 32 names are kept; lines with no colon are skipped, and so is loopback. An unreadable
  // file gives 0 names.
  while (count < 32 && std::fgets(line, sizeof line, file.get()) != nullptr) {
    char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    *colon = '\0';
    const char* name = line;
    while (*name == ' ') ++name;
    if (std::strcmp(name, "lo") == 0) continue;
    names[static_cast<std::size_t>(count++)] = name;
  }
  return count;
}

int get_interface_addresses(const HostInfo& host, std::array<uint32_t, 32>& addresses) {
  std::array<std::string, 32> names;
  const int nameCount = list_network_interfaces(host, names);
  int count = 0;
  for (int i = 0; i < nameCount; ++i) {
    // A short-lived UDP socket serves only as a handle for SIOCGIFADDR. An interface is skipped
    // when the socket cannot be made or it has no IPv4 address, so the count can be lower than
    // nameCount, and it never exceeds 32.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", names[static_cast<std::size_t>(i)].c_str());
    const int r = ::ioctl(fd, SIOCGIFADDR, &request);
    ::close(fd);
    if (r != 0) continue;
    sockaddr_in address{};
    // ifr_addr is a generic sockaddr; copying it into sockaddr_in exposes the IPv4 address, which
    // stays in network byte order.
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    addresses[static_cast<std::size_t>(count++)] = address.sin_addr.s_addr;
  }
  return count;
}

EVP_PKEY* generate_rsa_key() { return EVP_RSA_gen(kRsaBits); }

X509* make_self_signed_certificate(const HostInfo& host, EVP_PKEY* key) {
  std::array<uint32_t, 32> addresses{};
  const int count = get_interface_addresses(host, addresses);
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!cert) return nullptr;
  // Subject and issuer get the same entries and the certificate is signed with its own key, which
  // is what makes it self-signed. Any failing step returns null, and the unique_ptr frees the
  // partial certificate.
  addNameEntries(X509_get_subject_name(cert.get()), host, addresses, count);
  addNameEntries(X509_get_issuer_name(cert.get()), host, addresses, count);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  // The value 2 means X.509 version 3, which extensions need.
  if (X509_set_version(cert.get(), 2) != 1) return nullptr;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  if (ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), std::rand()) != 1) return nullptr;
  // Validity runs from 86400 s (one day) before now to 315360000 s (3650 days) after now.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L) == nullptr) return nullptr;
  if (X509_gmtime_adj(X509_getm_notAfter(cert.get()), 315360000L) == nullptr) return nullptr;
  addExtension(cert.get(), NID_netscape_cert_type, "server");
  addExtension(cert.get(), NID_netscape_comment, "Kavex SW-ENG");
  // Each address and name also becomes a server-name extension, in the same order as the CN
  // entries.
  for (int i = 0; i < count; ++i) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addresses[static_cast<std::size_t>(i)];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    addExtension(cert.get(), NID_netscape_ssl_server_name, text);
  }
  addExtension(cert.get(), NID_netscape_ssl_server_name, "127.0.0.1");
  addExtension(cert.get(), NID_netscape_ssl_server_name, "localhost");
  addExtension(cert.get(), NID_netscape_ssl_server_name, host.getHostName());
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) return nullptr;
  return cert.release();
}

int write_key_and_certificate(const HostInfo& host, const char* path, const char* passPhrase) {
  // The key is only ever stored encrypted; without a pass phrase nothing is written.
  if (passPhrase == nullptr || *passPhrase == '\0') return 0;
  std::unique_ptr<EVP_PKEY, KeyFree> key(generate_rsa_key());
  if (!key) return 0;
  std::unique_ptr<X509, CertFree> cert(make_self_signed_certificate(host, key.get()));
  if (!cert) return 0;
  // The key file is never readable by others, not even while it is written.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  // BIO_CLOSE hands fd to the BIO, so freeing the BIO closes it; fd is closed directly only when
  // no BIO was made. Every failure path unlinks the file, so no empty or partial key file is left.
  BIO* bio = BIO_new_fd(fd, BIO_CLOSE);
  if (bio == nullptr) {
    ::close(fd);
    ::unlink(path);
    return 0;
  }
  const int passLength = static_cast<int>(std::strlen(passPhrase));
  // The key is written in traditional PEM form, encrypted with triple-DES CBC under the given
  // phrase. The certificate follows it in the same file, and the flush must also succeed before
  // the write counts as done.
  bool ok = PEM_write_bio_PrivateKey_traditional(bio, key.get(), EVP_des_ede3_cbc(),
                                                 reinterpret_cast<const unsigned char*>(passPhrase), passLength,
                                                 nullptr, nullptr) == 1;
  ok = ok && PEM_write_bio_X509(bio, cert.get()) == 1;
  ok = ok && BIO_flush(bio) == 1;
  BIO_free(bio);
  if (!ok) {
    ::unlink(path);
    return 0;
  }
  return 1;
}

// A path that does not fit in 512 bytes gives null. An existing file is used as it stands; a new
// one is written only when fopen cannot open the path for reading, and the call then fails if
// there is no pass phrase.
SSL_CTX* create_ssl_context(const HostInfo& host, const char* directory, const char* fileName, const char* passPhrase) {
  char path[512];
  if (std::snprintf(path, sizeof path, "%s/%s", directory, fileName) >= static_cast<int>(sizeof path)) return nullptr;
  OPENSSL_init_ssl(0, nullptr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return nullptr;
  if (std::FILE* existing = std::fopen(path, "r"); existing != nullptr) {
    std::fclose(existing);
  } else if (write_key_and_certificate(host, path, passPhrase) == 0) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // The certificate is loaded before the key so that the key load can check it against the
  // certificate. Errors are cleared so that later OpenSSL calls do not see this failure.
  if (SSL_CTX_use_certificate_chain_file(ctx, path) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return nullptr;
  }
  // The phrase, truncated to 127 characters, must be in the buffer before the key load invokes the
  // callback.
  std::snprintf(passPhraseBuffer, sizeof passPhraseBuffer, "%s", passPhrase);
  SSL_CTX_set_default_passwd_cb(ctx, tls_pass_phrase_callback);
  if (SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

TlsContext::TlsContext(const Settings* settings, const char* directory) {
  // The buffer is wiped first so that a phrase left by an earlier context is never used. Without
  // settings the phrase is empty, so a missing file cannot be generated. The file is set to 0400
  // whether or not the context was built.
  OPENSSL_cleanse(passPhraseBuffer, sizeof passPhraseBuffer);
  const std::string passPhrase = settings != nullptr ? settings->getKeyPassPhrase() : std::string();
  context_ = create_ssl_context(*this, directory, kFileName, passPhrase.c_str());
  char path[512];
  if (std::snprintf(path, sizeof path, "%s/%s", directory, kFileName) < static_cast<int>(sizeof path))
    ::chmod(path, 0400);
}

TlsContext::~TlsContext() {
  // The context is owned solely by this object, which is why copying is deleted.
  if (context_ != nullptr) SSL_CTX_free(context_);
}
