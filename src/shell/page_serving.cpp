/*
 * Decompresses embedded Brotli assets. For an HTML page, when the context has a content security
 * policy, each script and style nonce placeholder is replaced with a separate number from the
 * caller's nonce source, and the policy is rewritten to allow those nonces. split_policy parses
 * the policy into directives, add_sources extends script-src and style-src, and join_policy prints
 * the result back. system_nonce supplies nonces from the operating system's random generator.
 */
#include "shell/page_serving.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <cerrno>
#endif

namespace brenvale {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on ';' and then on white space; the first word names the directive and the rest are its
// sources. Empty segments are skipped, so "a b;; c" gives a with [b], then c with no sources.
std::vector<Directive> split_policy(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        // With no ';' left, find returns npos, and min clamps it to the rest of the policy.
        const std::size_t end = std::min(policy.find(';'), policy.size());
        std::string_view text = policy.substr(0, end);
        // end + 1 also consumes the ';'; the min keeps the last segment from running past the
        // view.
        policy.remove_prefix(std::min(end + 1, policy.size()));

        Directive directive;
        while (true) {
            text = trim_white_space(text);
            if (text.empty()) break;
            const std::size_t gap = std::min(text.find_first_of(" \t\n\f\r"), text.size());
            std::string word(text.substr(0, gap));
            text.remove_prefix(gap);
            if (directive.name.empty()) {
                directive.name = std::move(word);
            } else {
                directive.sources.push_back(std::move(word));
            }
        }
        if (!directive.name.empty()) directives.push_back(std::move(directive));
    }
    return directives;
}

// Returns early when there is nothing to add, so such a directive stays as configured. Otherwise a
// missing directive is appended at the end, and 'self' is added only if absent.
void add_sources(std::vector<Directive>& directives, std::string_view name, const AddedSources& added) {
    if (added.nonces.empty() && added.hashes.empty()) return;
    auto found = std::ranges::find(directives, name, &Directive::name);
    if (found == directives.end()) {
        directives.push_back(Directive{std::string(name), {}});
        found = directives.end() - 1;
    }
    auto& sources = found->sources;
    if (std::ranges::find(sources, "'self'") == sources.end()) sources.push_back("'self'");
    // Written in decimal, matching the text that replace_placeholder put into the page, so 42
    // becomes 'nonce-42'.
    for (std::uint64_t nonce : added.nonces) sources.push_back("'nonce-" + std::to_string(nonce) + "'");
    sources.insert(sources.end(), added.hashes.begin(), added.hashes.end());
}

// Directives are separated by "; " and sources by single spaces, so the policy's original spacing
// is not kept.
std::string join_policy(const std::vector<Directive>& directives) {
    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive.name;
        for (const auto& source : directive.sources) policy += " " + source;
    }
    return policy;
}

// Lets unique_ptr destroy the decoder on every return path.
struct BrotliDecoder {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::uint64_t> system_nonce() {
    std::uint8_t bytes[8];
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return fail(Error::reason("the system's random source failed"));
    }
#else
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted; the loop retries on EINTR and
    // continues until all 8 bytes are set.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::reason(std::string("the system's random source failed: ") + std::strerror(errno)));
        filled += static_cast<std::size_t>(got);
    }
#endif
    std::uint64_t nonce = 0;
    std::memcpy(&nonce, bytes, sizeof nonce);
    return nonce;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, BrotliDecoder> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return fail(Error::reason("out of memory"));

    std::string output;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    // Each pass decodes into a 16 KiB stack buffer and appends what was written; only
    // NEEDS_MORE_OUTPUT loops again.
    for (;;) {
        std::uint8_t chunk[16384];
        std::uint8_t* next_out = chunk;
        std::size_t available_out = sizeof chunk;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes left over after the stream's end are refused rather than ignored.
            if (available_in != 0) return fail(Error::reason("embedded asset: data after the end of its stream"));
            return output;
        }
        // All input was passed at once, so a request for more means the stream ends early.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail(Error::reason("embedded asset: cut short"));
        if (result == BROTLI_DECODER_RESULT_ERROR) {
            return fail(Error::reason(std::string("embedded asset: ") +
                                      BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
        }
    }
}

Result<std::vector<std::uint64_t>> replace_placeholder(std::string& page, std::string_view placeholder,
                                                       const NonceSource& next_nonce) {
    std::vector<std::uint64_t> nonces;
    std::size_t at = 0;
    // Searching resumes after the inserted digits, so digits are never matched as part of a
    // placeholder. Each occurrence costs one call to next_nonce. The first failure aborts, leaving
    // the earlier replacements in the page.
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        auto nonce = next_nonce();
        if (!nonce) return fail(nonce.error());
        const std::string text = std::to_string(*nonce);
        page.replace(at, placeholder.size(), text);
        at += text.size();
        nonces.push_back(*nonce);
    }
    return nonces;
}

std::string complete_policy(std::string_view policy, const AddedSources& script, const AddedSources& style) {
    std::vector<Directive> directives = split_policy(policy);
    add_sources(directives, "script-src", script);
    add_sources(directives, "style-src", style);
    return join_policy(directives);
}

Result<ServedAsset> serve_asset(const AppContext& context, std::string_view key, const NonceSource& next_nonce) {
    const EmbeddedAsset* asset = context.find_asset(key);
    if (asset == nullptr) return fail(Error::reason("not found: " + std::string(key)));

    auto body = brotli_decompress(asset->brotli_content);
    if (!body) return fail(body.error());
    ServedAsset served{std::move(*body), asset->mime_type, std::nullopt};
    // Non-HTML assets, and every asset when no policy is configured, are returned decompressed
    // with no policy value.
    if (asset->mime_type != "text/html" || context.content_security_policy.empty()) return served;

    // Script placeholders are replaced before style ones, so the nonce source is drawn in that
    // order.
    auto script_nonces = replace_placeholder(served.body, SCRIPT_NONCE_PLACEHOLDER, next_nonce);
    if (!script_nonces) return fail(script_nonces.error());
    auto style_nonces = replace_placeholder(served.body, STYLE_NONCE_PLACEHOLDER, next_nonce);
    if (!style_nonces) return fail(style_nonces.error());
    served.content_security_policy =
        complete_policy(context.content_security_policy, AddedSources{*script_nonces, asset->script_hashes},
                        AddedSources{*style_nonces, asset->style_hashes});
    return served;
}

}  // namespace brenvale
