/*
 * Decides whether a PE file carries a valid Authenticode signature from a signer chained to the
 * configured roots, and returns that signer's organisation name. pe_signature_layout finds the
 * CheckSum field, the certificate directory entry and the certificate table. signer_organisation
 * then reads the WIN_CERTIFICATE at the start of that table, parses its PKCS#7 and pulls out the
 * signed indirect data. It recomputes the image digest over every byte outside those three
 * regions. Only once the digests match does it build the trust store, check the signature over the
 * indirect data, and chain the single signer and check it for code-signing use.
 */
#include "platform/host/signature.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace brenvale::host {
namespace {

// Every failure in this file goes through here, so all messages carry the same prefix.
Error refused(std::string_view why) { return Error::reason("signature: " + std::string(why)); }

// ---- the PE layout -----------------------------------------------------------------------

std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Testing offset against size first keeps `size - offset` from wrapping; with size 10 and
    // offset 7 only 3 bytes remain, so the result is nullopt.
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::optional<std::uint16_t> read_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
    // Little-endian, like every PE header field; the bytes are promoted to int before the shift.
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

constexpr std::uint16_t pe32_magic = 0x10b;
constexpr std::uint16_t pe32_plus_magic = 0x20b;
// Index 4 of the optional header's data directories is the certificate table.
constexpr std::size_t certificate_directory_index = 4;
constexpr const char* spc_indirect_data_oid = "1.3.6.1.4.1.311.2.1.4";

// ---- OpenSSL handles ---------------------------------------------------------------------

template <auto Free>
struct Deleter {
    // Generic over the pointer type, so one Deleter serves every OpenSSL free function used below.
    template <class T>
    void operator()(T* pointer) const { Free(pointer); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using DigestInfo = std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
void free_signers(STACK_OF(X509) * signers) { sk_X509_free(signers); }  // the certificates stay with the PKCS7
using Signers = std::unique_ptr<STACK_OF(X509), Deleter<free_signers>>;
void free_infos(STACK_OF(X509_INFO) * infos) { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
using Infos = std::unique_ptr<STACK_OF(X509_INFO), Deleter<free_infos>>;

// The whole file is held in memory, since both the hash and the signature parser need random
// access to it.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(refused("cannot read the file"));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() separates a real read error from the normal end of file that stops the iterator copy.
    if (in.bad()) return fail(refused("cannot read the file"));
    return bytes;
}

// Builds the only anchors for chain checks from the PEM text; the memory BIO reads `roots` in
// place, so it must outlive `pem`.
Result<Store> trust_store(const std::string& roots) {
    Store store(X509_STORE_new());
    Bio pem(BIO_new_mem_buf(roots.data(), static_cast<int>(roots.size())));
    if (!store || !pem) return fail(refused("out of memory"));
    Infos infos(PEM_X509_INFO_read_bio(pem.get(), nullptr, nullptr, nullptr));
    if (!infos) return fail(refused("the trusted roots cannot be read"));
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        // Entries without a certificate are skipped, but a certificate the store refuses fails the
        // whole store.
        if (info->x509 != nullptr && X509_STORE_add_cert(store.get(), info->x509) != 1) {
            return fail(refused("the trusted roots cannot be read"));
        }
    }
    return store;
}

// The signed content of Authenticode: SpcIndirectDataContent without its own tag and length.
struct IndirectData {
    // Points into the PKCS7's own memory, so an IndirectData must not outlive the signature it
    // came from.
    std::span<const std::uint8_t> signed_bytes;
    const EVP_MD* digest = nullptr;
    std::vector<std::uint8_t> image_digest;
};

// Returns the bytes the signer signed, with the digest algorithm and expected image digest taken
// from the DigestInfo.
Result<IndirectData> indirect_data(PKCS7* signature) {
    if (!PKCS7_type_is_signed(signature) || signature->d.sign->contents == nullptr) {
        return fail(refused("not a signed-data signature"));
    }
    PKCS7* contents = signature->d.sign->contents;
    char type[80] = {};
    // Compares the content type by its dotted text, written in numeric form because the last
    // argument is 1.
    OBJ_obj2txt(type, sizeof(type), contents->type, 1);
    if (std::strcmp(type, spc_indirect_data_oid) != 0 || contents->d.other == nullptr ||
        contents->d.other->type != V_ASN1_SEQUENCE) {
        return fail(refused("not an Authenticode signature"));
    }
    const ASN1_STRING* sequence = contents->d.other->value.sequence;
    const auto* start = ASN1_STRING_get0_data(sequence);
    const unsigned char* cursor = start;
    long length = 0;
    int tag = 0;
    int klass = 0;
    // The sequence holds the full DER, tag and length included; bit 0x80 of the return marks a
    // parse error.
    if (ASN1_get_object(&cursor, &length, &tag, &klass, ASN1_STRING_length(sequence)) & 0x80 ||
        tag != V_ASN1_SEQUENCE) {
        return fail(refused("damaged Authenticode content"));
    }
    IndirectData data;
    // After the header is read, cursor sits at the first inner byte and length is the content
    // length: exactly what PKCS7_verify is later given.
    data.signed_bytes = {cursor, static_cast<std::size_t>(length)};

    // SpcAttributeTypeAndOptionalValue first (skipped), then the DigestInfo of the image.
    const unsigned char* element = cursor;
    long element_length = 0;
    if (ASN1_get_object(&element, &element_length, &tag, &klass, length) & 0x80) {
        return fail(refused("damaged Authenticode content"));
    }
    // Jumps over the skipped element's content; ASN1_get_object already moved `element` past its
    // header.
    element += element_length;
    const unsigned char* end = cursor + length;
    // Bounded by the end of the outer sequence, so a DigestInfo claiming more bytes fails to
    // parse.
    DigestInfo digest_info(d2i_X509_SIG(nullptr, &element, end - element));
    if (!digest_info) return fail(refused("damaged Authenticode content"));
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digest_info.get(), &algorithm, &digest);
    switch (OBJ_obj2nid(algorithm->algorithm)) {
        case NID_sha256: data.digest = EVP_sha256(); break;
        case NID_sha384: data.digest = EVP_sha384(); break;
        case NID_sha512: data.digest = EVP_sha512(); break;
        default: return fail(refused("unaccepted digest algorithm"));  // MD5 and SHA-1 included
    }
    const auto* digest_bytes = ASN1_STRING_get0_data(digest);
    data.image_digest.assign(digest_bytes, digest_bytes + ASN1_STRING_length(digest));
    return data;
}

// Hashes the whole file except the CheckSum field, the 8-byte certificate directory entry and the
// certificate table. The table ends the file, so nothing after it is left out.
Result<std::vector<std::uint8_t>> image_digest(std::span<const std::uint8_t> image, const PeSignatureLayout& layout,
                                               const EVP_MD* algorithm) {
    DigestContext context(EVP_MD_CTX_new());
    const auto add = [&](std::size_t from, std::size_t to) {
        return EVP_DigestUpdate(context.get(), image.data() + from, to - from) == 1;
    };
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // The three ranges are in ascending order by construction of the layout, so no `to - from` can
    // wrap.
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 || !add(0, layout.checksum_offset) ||
        !add(layout.checksum_offset + 4, layout.certificate_entry_offset) ||
        !add(layout.certificate_entry_offset + 8, layout.certificates_offset) ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
        return fail(refused("cannot hash the image"));
    }
    // EVP_MAX_MD_SIZE is an upper bound; size is the real length, for example 32 for SHA-256.
    digest.resize(size);
    return digest;
}

Result<std::string> organisation_of(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Starting at -1 returns the first organisationName entry; any later ones are ignored.
    const int index = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1);
    if (index < 0) return fail(refused("the signer names no organisation"));
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return fail(refused("the signer's organisation cannot be read"));
    std::string organisation(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
    // The text is copied into the string before it is freed.
    OPENSSL_free(text);
    return organisation;
}

// Requires an extended key usage extension listing code signing. A key usage extension is
// optional, but if present it must allow digital signatures.
bool is_code_signing_certificate(X509* certificate) {
    const std::uint32_t flags = X509_get_extension_flags(certificate);
    if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) return false;
    return (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
}

// The one signer, chained to a trusted root.
Result<X509*> trusted_signer(PKCS7* signature, X509_STORE* store) {
    // Looks the signer up only among the certificates inside the signature (null extra
    // certificates, flags 0).
    Signers signers(PKCS7_get0_signers(signature, nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1) return fail(refused("not exactly one signer"));
    X509* signer = sk_X509_value(signers.get(), 0);
    StoreContext context(X509_STORE_CTX_new());
    // The signature's embedded certificates serve as untrusted intermediates; only the store's
    // roots anchor the chain.
    if (!context || X509_STORE_CTX_init(context.get(), store, signer, signature->d.sign->cert) != 1) {
        return fail(refused("out of memory"));
    }
    // The refusal carries OpenSSL's own text for why the chain failed.
    if (X509_verify_cert(context.get()) != 1) {
        return fail(refused(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()))));
    }
    // Checked after the chain, on the leaf only.
    if (!is_code_signing_certificate(signer)) return fail(refused("the signer is not a code-signing certificate"));
    return signer;
}

}  // namespace

Result<PeSignatureLayout> pe_signature_layout(std::span<const std::uint8_t> image) {
    const auto not_pe = [] { return fail(refused("not a signed PE file")); };
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return not_pe();
    // At least 0x40 bytes are present, so the e_lfanew read at 0x3c always succeeds.
    const std::size_t pe = *read_u32(image, 0x3c);
    // An out-of-range offset gives nullopt, which never equals the signature, so it counts as not
    // PE.
    if (read_u32(image, pe) != std::optional<std::uint32_t>(0x00004550)) return not_pe();  // "PE\0\0"
    const std::size_t coff = pe + 4;
    const auto optional_size = read_u16(image, coff + 16);
    const std::size_t optional = coff + 20;
    const auto magic = read_u16(image, optional);
    if (!optional_size || !magic || (*magic != pe32_magic && *magic != pe32_plus_magic)) return not_pe();
    // The directory count sits 92 bytes into a PE32 optional header, 108 into PE32+, because PE32+
    // widens several fields.
    const std::size_t directory_count_offset = optional + (*magic == pe32_magic ? 92 : 108);
    const auto directory_count = read_u32(image, directory_count_offset);
    if (!directory_count || *directory_count <= certificate_directory_index) return not_pe();

    PeSignatureLayout layout;
    layout.checksum_offset = optional + 64;
    // Directories follow the count, 8 bytes each; for PE32 entry 4 lands at optional + 96 + 32 =
    // optional + 128, for PE32+ at optional + 144.
    layout.certificate_entry_offset = directory_count_offset + 4 + certificate_directory_index * 8;
    // The entry must lie inside the optional header size the COFF header declares.
    if (layout.certificate_entry_offset + 8 > optional + *optional_size) return not_pe();
    const auto table_offset = read_u32(image, layout.certificate_entry_offset);
    const auto table_size = read_u32(image, layout.certificate_entry_offset + 4);
    if (!table_offset || !table_size) return not_pe();
    layout.certificates_offset = *table_offset;
    layout.certificates_size = *table_size;
    // The table must sit after the headers, aligned, and end the file: nothing unhashed may
    // follow it.
    if (layout.certificates_size < 8 || layout.certificates_offset < layout.certificate_entry_offset + 8 ||
        layout.certificates_offset % 8 != 0 || layout.certificates_offset > image.size() ||
        image.size() - layout.certificates_offset != layout.certificates_size) {
        // Covers a table offset or size that breaks the rules above, including one that does not
        // reach exactly the end of the file.
        return not_pe();
    }
    return layout;
}

OpenSslSignatures::OpenSslSignatures(std::string trusted_roots) : trusted_roots_(std::move(trusted_roots)) {}

Result<std::string> OpenSslSignatures::signer_organisation(const std::filesystem::path& file) {
    auto image = read_whole_file(file);
    if (!image) return fail(image.error());
    auto layout = pe_signature_layout(*image);
    if (!layout) return fail(layout.error());

    // WIN_CERTIFICATE: length, revision 2.0, type PKCS#7 signed data, then the DER.
    const std::size_t entry = layout->certificates_offset;
    // The layout guarantees at least 8 bytes at the table start, so this read always succeeds.
    const auto length = *read_u32(*image, entry);
    if (length < 8 || length > layout->certificates_size || read_u16(*image, entry + 4) != 0x0200 ||
        read_u16(*image, entry + 6) != 0x0002) {
        return fail(refused("no Authenticode signature"));
    }
    const unsigned char* der = image->data() + entry + 8;
    // d2i_PKCS7 may read only the declared certificate bytes, after the 8-byte header.
    Pkcs7 signature(d2i_PKCS7(nullptr, &der, static_cast<long>(length - 8)));
    if (!signature) return fail(refused("damaged signature"));

    auto content = indirect_data(signature.get());
    if (!content) return fail(content.error());
    auto digest = image_digest(*image, *layout, content->digest);
    if (!digest) return fail(digest.error());
    // The digest is compared before any certificate work, so a changed file is refused without
    // building the trust store.
    if (*digest != content->image_digest) return fail(refused("the file does not match its signature"));

    // Built anew on each call from the stored PEM text.
    auto store = trust_store(trusted_roots_);
    if (!store) return fail(store.error());
    // The signature over the content, on its own; the chain is checked next for code signing
    // (PKCS7_verify's own chain check asks for an e-mail signer).
    Bio signed_bytes(BIO_new_mem_buf(content->signed_bytes.data(), static_cast<int>(content->signed_bytes.size())));
    // PKCS7_NOVERIFY skips the chain here; PKCS7_BINARY passes signed_bytes through unchanged.
    if (!signed_bytes ||
        PKCS7_verify(signature.get(), nullptr, store->get(), signed_bytes.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        return fail(refused("the signature is not valid"));
    }
    auto signer = trusted_signer(signature.get(), store->get());
    if (!signer) return fail(signer.error());
    // The name comes from the leaf signer certificate, not from any intermediate.
    return organisation_of(*signer);
}

}  // namespace brenvale::host
