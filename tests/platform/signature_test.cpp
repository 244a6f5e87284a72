// The layer's Authenticode check against programs signed in the build with test certificates.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/text.h"
#include "support/scratch_folder.h"

#ifdef _WIN32
#include "platform/win32/signature.h"
#include "support/trusted_test_root.h"
#else
#include "platform/host/signature.h"
#endif

namespace brenvale {
namespace {

// The fixtures folder comes from a path the build defines as BRENVALE_TEST_FIXTURES.
const std::filesystem::path fixtures = BRENVALE_TEST_FIXTURES;

// Reads the file whole in binary mode. It is marked maybe_unused because only the non-Windows
// verifier uses it.
[[maybe_unused]] std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SignatureTest : public ::testing::Test {
protected:
    // On Windows the test signing root is trusted once for the whole suite, before any test runs.
    static void SetUpTestSuite() {
#ifdef _WIN32
        ASSERT_TRUE(testing::trust_test_signing_root());
#endif
    }
#ifdef _WIN32
    win32::Win32Signatures verifier;
#else
    // The OpenSSL-based verifier is given the test root in PEM form as the certificate it trusts.
    host::OpenSslSignatures verifier{read_text(fixtures / "signing-root.pem")};
#endif
};

TEST_F(SignatureTest, GivesTheOrganisationOfATrustedCodeSigner) {
    for (const auto& [file, organisation] : {std::pair{"signed-microsoft.exe", "Microsoft Corporation"},
                                             std::pair{"signed-other.exe", "Other Software Ltd"}}) {
        const auto signer = verifier.signer_organisation(fixtures / file);
        ASSERT_TRUE(signer.has_value()) << file << ": " << display_text(signer.error());
        EXPECT_EQ(*signer, organisation) << file;
    }
}

TEST_F(SignatureTest, RefusesEveryFileThatIsNotValidlySignedByATrustedCodeSigner) {
    for (const char* file : {"unsigned.exe", "tampered.exe", "truncated.exe", "empty.exe", "text.exe",
                             "signed-self-signed.exe", "signed-untrusted.exe", "signed-not-for-code.exe",
                             "missing.exe"}) {
        const auto signer = verifier.signer_organisation(fixtures / file);
        // The message is built only when the check fails, which is exactly when signer holds a
        // value, so dereferencing it there is valid.
        EXPECT_FALSE(signer.has_value()) << file << " passed as signed by " << *signer;
    }
}

TEST_F(SignatureTest, RefusesDataAppendedAfterTheSignature) {
    testing::ScratchFolder scratch;
    const auto file = scratch / "appended.exe";
    std::filesystem::copy_file(fixtures / "signed-microsoft.exe", file);
    // Bytes appended after the signature change the file without being covered by its hash, so the
    // file must be refused.
    std::ofstream(file, std::ios::binary | std::ios::app) << "payload that no hash covers";
    EXPECT_FALSE(verifier.signer_organisation(file).has_value());
}

}  // namespace
}  // namespace brenvale
