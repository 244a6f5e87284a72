// Authenticode signatures of programs that the installer starts after downloading them.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace brenvale {

class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;
    // Checks that the file carries a valid Authenticode signature over its PE image hash, made
    // by a code-signing certificate that chains to a trusted root, and gives that signer
    // certificate's subject organisation (O=). Fails for anything less.
    [[nodiscard]] virtual Result<std::string> signer_organisation(const std::filesystem::path& file) = 0;
};

}  // namespace brenvale
