#include "server/self_signed_certificate.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/core/secure_random.h"

namespace server {

namespace {

constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("certificate: " + what); }

Owned<X509> ReadCert(const std::filesystem::path& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return Owned<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Owned<EVP_PKEY> ReadKey(const std::filesystem::path& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

bool Usable(const CertificateFiles& files) {
    Owned<X509> cert = ReadCert(files.certPath);
    Owned<EVP_PKEY> key = ReadKey(files.keyPath);
    if (!cert || !key) return false;
    if (X509_check_private_key(cert.get(), key.get()) != 1) return false;
    // A certificate that runs out within a day is made anew now rather than failing tomorrow.
    time_t soon = time(nullptr) + 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) > 0;
}

std::string Pem(const std::function<int(BIO*)>& encode) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || encode(bio.get()) != 1) Fail("PEM encoding failed");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Temp file with the final mode from the start, written, synced, renamed over the final name.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    const std::filesystem::path temp = path.string() + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) Fail("cannot create " + temp.string() + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            Fail("cannot write " + temp.string() + ": " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // The umask may have narrowed the mode; the key must not be wider than asked either.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("cannot finish " + temp.string() + ": " + std::strerror(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("cannot rename " + temp.string() + " to " + path.string() + ": " + std::strerror(err));
    }
}

void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Fail("cannot add an extension");
}

void Generate(const CertificateFiles& files) {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key) Fail("cannot generate an EC P-256 key");

    Owned<X509> cert(X509_new());
    if (!cert) Fail("out of memory");
    X509_set_version(cert.get(), 2);
    // A random positive serial, so a certificate made again is never mistaken for the old one.
    unsigned char serialBytes[16];
    engine::SecureRandom::Fill(serialBytes, sizeof serialBytes);
    serialBytes[0] &= 0x7f;
    Owned<BIGNUM> serialNumber(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    if (!serialNumber || !BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get()))) {
        Fail("cannot set the serial number");
    }
    // An hour back, for a client whose clock is a little behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mergeshire"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) Fail("cannot sign the certificate");

    const std::string keyPem =
        Pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const std::string certPem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    // The key first: a crash between the two leaves a certificate that does not match, which the
    // next start replaces, never a certificate whose key is gone.
    WriteFileAtomically(files.keyPath, keyPem, 0600);
    WriteFileAtomically(files.certPath, certPem, 0644);
}

}  // namespace

CertificateFiles SelfSignedCertificate::EnsureIn(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) Fail("cannot create " + folder.string() + ": " + ec.message());
    CertificateFiles files{folder / "cert.pem", folder / "key.pem"};
    if (!Usable(files)) {
        Generate(files);
        if (!Usable(files)) Fail("the new files in " + folder.string() + " cannot be read back");
    }
    return files;
}

}  // namespace server
