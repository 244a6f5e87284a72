// Authenticode verification on Windows: WinVerifyTrust's generic verify action, then the
// signer's chain trust status and usage checked on their own, since the call's return value
// alone can pass a chain that ends in an untrusted root.
#pragma once

#include "platform/signature.h"

namespace brenvale::win32 {

class Win32Signatures final : public SignatureVerifier {
public:
    [[nodiscard]] Result<std::string> signer_organisation(const std::filesystem::path& file) override;
};

}  // namespace brenvale::win32
