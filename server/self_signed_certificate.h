#pragma once
// The certificate the embedded backend serves with. The desktop host trusts exactly this file (it
// is its only CA), so a self-signed one is enough: nothing else on the machine can pass for the
// backend without the private key next to it.
#include <filesystem>

namespace server {

struct CertificateFiles {
    std::filesystem::path certPath;
    std::filesystem::path keyPath;
};

class SelfSignedCertificate {
public:
    // `folder`/cert.pem and `folder`/key.pem, made when either is missing, unreadable, not a match
    // for the other or expired: an EC P-256 key and a certificate for IP 127.0.0.1 and DNS
    // localhost, valid ten years. The key file is readable by its owner only, and both files are
    // written to a temporary name and renamed, so a crash never leaves half a key behind.
    // Throws std::runtime_error naming the file and the reason when they cannot be made.
    static CertificateFiles EnsureIn(const std::filesystem::path& folder);
};

}  // namespace server
