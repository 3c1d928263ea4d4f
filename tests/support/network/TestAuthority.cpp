#include "support/network/TestAuthority.h"

#include "network/TLSClient.h"
#include "support/Support.h"

#include <bsd/stdlib.h>
#include <mbedtls/version.h>
#include <mbedtls/x509_crt.h>
#include <sched.h>
#include <sys/mount.h>

namespace {

constexpr const char* kSystemFolder = "/etc/ssl/certs";

void Require(int result)
{
    if (result != 0) {
        std::fprintf(stderr, "TestAuthority: a step has failed with %i\n", result);
        std::abort();
    }
}

struct Key {
    mbedtls_pk_context context;

    Key() { mbedtls_pk_init(&context); }
    ~Key() { mbedtls_pk_free(&context); }
};

const unsigned char* Terminated(const std::string& pem)
{
    return AsBytes(pem).data();
}

#if MBEDTLS_VERSION_MAJOR >= 3

void ParseKey(mbedtls_pk_context& key, const std::string& pem)
{
    Require(mbedtls_pk_parse_key(&key, Terminated(pem), pem.size() + 1, nullptr, 0, TestRandom, nullptr));
}

void SetSerial(mbedtls_x509write_cert& writer, uint8_t number)
{
    Require(mbedtls_x509write_crt_set_serial_raw(&writer, &number, 1));
}

#else

void ParseKey(mbedtls_pk_context& key, const std::string& pem)
{
    Require(mbedtls_pk_parse_key(&key, Terminated(pem), pem.size() + 1, nullptr, 0));
}

void SetSerial(mbedtls_x509write_cert& writer, uint8_t number)
{
    Require(mbedtls_mpi_lset(&writer.serial, number));
}

#endif

/// Without an issuer, a root.
TestCertificate MakeCertificate(const std::string& name, const TestCertificate* issuer)
{
    Require(TLSClient_StartLibrary());
    Key key, issuerKey;
    Require(mbedtls_pk_setup(&key.context, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)));
    Require(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key.context), TestRandom, nullptr));
    if (issuer)
        ParseKey(issuerKey.context, issuer->keyPem);

    mbedtls_x509write_cert writer;
    mbedtls_x509write_crt_init(&writer);
    mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&writer, &key.context);
    mbedtls_x509write_crt_set_issuer_key(&writer, issuer ? &issuerKey.context : &key.context);
    SetSerial(writer, issuer ? 2 : 1);
    Require(mbedtls_x509write_crt_set_subject_name(&writer, ("CN=" + name).c_str()));
    Require(mbedtls_x509write_crt_set_issuer_name(&writer, ("CN=" + (issuer ? issuer->name : name)).c_str()));
    Require(mbedtls_x509write_crt_set_validity(&writer, "20000101000000", "20991231235959"));
    Require(mbedtls_x509write_crt_set_basic_constraints(&writer, !issuer, -1));

    std::array<uint8_t, 2048> pem{}, keyPem{};
    Require(mbedtls_x509write_crt_pem(&writer, pem.data(), pem.size(), TestRandom, nullptr));
    Require(mbedtls_pk_write_key_pem(&key.context, keyPem.data(), keyPem.size()));
    mbedtls_x509write_crt_free(&writer);
    return {name, std::string(AsTextUpToNul(pem)), std::string(AsTextUpToNul(keyPem))};
}

} // namespace

int TestRandom(void* /*unused*/, unsigned char* out, size_t size)
{
    arc4random_buf(out, size);
    return 0;
}

void TestCertificate::Load(mbedtls_x509_crt& chain, mbedtls_pk_context& key) const
{
    Require(mbedtls_x509_crt_parse(&chain, Terminated(pem), pem.size() + 1));
    ParseKey(key, keyPem);
}

TestAuthority::TestAuthority() : root(MakeCertificate("Test authority", nullptr)) {}

TestAuthority::~TestAuthority()
{
    if (installed)
        umount2(kSystemFolder, MNT_DETACH);
}

TestCertificate TestAuthority::Issue(const std::string& host) const
{
    return MakeCertificate(host, &root);
}

void TestAuthority::InstallAsSystemBundle()
{
    Require(unshare(CLONE_NEWNS));
    Require(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
    Require(mount("tmpfs", kSystemFolder, "tmpfs", 0, nullptr));
    installed = true;
    WriteFile(std::string(kSystemFolder) + "/ca-certificates.crt", root.pem);
}
