// Authenticode verification on the host, with OpenSSL: the PE image hash computed as the
// format defines it and compared with the signed digest, the signature checked, and the signer
// chained to the given roots as a code-signing certificate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/signature.h"

namespace brenvale::host {

class OpenSslSignatures final : public SignatureVerifier {
public:
    // `trusted_roots`: PEM certificates, the only trust anchors.
    explicit OpenSslSignatures(std::string trusted_roots);
    [[nodiscard]] Result<std::string> signer_organisation(const std::filesystem::path& file) override;

private:
    std::string trusted_roots_;
};

// Where a PE file keeps what the Authenticode hash leaves out.
struct PeSignatureLayout {
    std::size_t checksum_offset = 0;           // the optional header's CheckSum field (4 bytes)
    std::size_t certificate_entry_offset = 0;  // the certificate-table directory entry (8 bytes)
    std::size_t certificates_offset = 0;       // the certificate table itself, which must end the file
    std::size_t certificates_size = 0;
};

[[nodiscard]] Result<PeSignatureLayout> pe_signature_layout(std::span<const std::uint8_t> image);

}  // namespace brenvale::host
