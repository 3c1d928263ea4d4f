#pragma once

#include <string>

struct mbedtls_pk_context;
struct mbedtls_x509_crt;

/// A certificate and its private key, both in PEM.
struct TestCertificate {
    std::string name;
    std::string pem;
    std::string keyPem;

    void Load(mbedtls_x509_crt& chain, mbedtls_pk_context& key) const;
};

/// A certificate authority that is made for one test.
///
///     TestAuthority authority;
///     authority.InstallAsSystemBundle();
///     const TestCertificate certificate = authority.Issue("localhost");
///     HTTPTestServer server(443, &certificate);
class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    TestCertificate Issue(const std::string& host) const;

    /// While the authority lives, it is the only one in the system's bundle, as this process alone sees it.
    void InstallAsSystemBundle();

    const TestCertificate root;

private:
    bool installed = false;
};

/// A random generator in the form that Mbed TLS takes.
int TestRandom(void* unused, unsigned char* out, size_t size);
