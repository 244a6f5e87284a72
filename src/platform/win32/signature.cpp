/*
 * Finds the organisation named by the certificate that Authenticode-signed a file.
 * TrustVerification runs WinVerifyTrust's generic verify action with no UI and no revocation
 * checks, and keeps the provider state open for as long as it lives. This lets signer_organisation
 * read the first signer and its chain from that state. The signer must then pass three checks in
 * order: its chain has no trust error, its leaf certificate lists code signing among its enhanced
 * key usages, and that certificate's subject names an organisation, which is returned as UTF-8.
 */
#include "platform/win32/signature.h"

#include <windows.h>
// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <vector>

#include "base/text.h"
#include "platform/os_error.h"

namespace brenvale::win32 {
namespace {

// Prefixes every refusal so that messages show where they came from.
Error refused(std::string_view why) { return Error::reason("signature: " + std::string(why)); }

// One WinVerifyTrust verification whose provider state is released when this goes away.
class TrustVerification {
public:
    // The WINTRUST_FILE_INFO keeps a pointer into file's storage, so the path must outlive this
    // object.
    explicit TrustVerification(const std::filesystem::path& file) {
        file_.cbStruct = sizeof(file_);
        file_.pcwszFilePath = file.c_str();
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        // The verify action leaves its state in hWVTStateData; signer() reads from it and the
        // destructor's close action releases it.
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
        // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no interactive
        // user.
        status_ = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustVerification(const TrustVerification&) = delete;
    TrustVerification& operator=(const TrustVerification&) = delete;
    ~TrustVerification() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    [[nodiscard]] LONG status() const { return status_; }
    // Null when the state holds no provider data or no signer at index 0; only the first primary
    // signer is read, not countersigners.
    [[nodiscard]] CRYPT_PROVIDER_SGNR* signer() const {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
        return provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    }

private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

bool allows_code_signing(PCCERT_CONTEXT certificate) {
    DWORD size = 0;
    // The first call only measures; the second fills a buffer of that size.
    if (!::CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size)) return false;
    std::vector<std::uint8_t> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!::CertGetEnhancedKeyUsage(certificate, 0, usage, &size)) return false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CODE_SIGNING) return true;
    }
    return false;  // no usage listed at all means "any" to Windows, but a code signer must say so
}

Result<std::string> organisation_of(PCCERT_CONTEXT certificate) {
    void* organisation_oid = const_cast<char*>(szOID_ORGANIZATION_NAME);
    // The length is in wide characters and includes the terminator, so a subject with no
    // organisation yields 1 and, after the trim below, an empty name.
    const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, organisation_oid, nullptr, 0);
    std::wstring name(length, L'\0');
    ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, organisation_oid, name.data(), length);
    name.resize(length > 0 ? length - 1 : 0);
    if (name.empty()) return fail(refused("the signer names no organisation"));
    // wchar_t is 16 bits on Windows, so the wide text is viewed as UTF-16 in place before
    // conversion.
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}

}  // namespace

Result<std::string> Win32Signatures::signer_organisation(const std::filesystem::path& file) {
    const TrustVerification verification(file);
    // Any WinVerifyTrust failure, such as an unsigned file, ends here with its status as the
    // error.
    if (verification.status() != ERROR_SUCCESS) return fail(os_error(static_cast<int>(verification.status())));
    CRYPT_PROVIDER_SGNR* signer = verification.signer();
    if (signer == nullptr || signer->pChainContext == nullptr || signer->csCertChain == 0) {
        return fail(refused("no signer"));
    }
    if (signer->pChainContext->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        return fail(refused("the signer's chain is not trusted"));
    }
    // Index 0 of the signer's chain is the certificate that did the signing, not the root.
    CRYPT_PROVIDER_CERT* certificate = ::WTHelperGetProvCertFromChain(signer, 0);
    if (certificate == nullptr || certificate->pCert == nullptr) return fail(refused("no signer"));
    if (!allows_code_signing(certificate->pCert)) return fail(refused("the signer is not a code-signing certificate"));
    return organisation_of(certificate->pCert);
}

}  // namespace brenvale::win32
