// Serving an embedded asset: decompress it and, for an HTML page under a policy, give every
// nonce placeholder its own fresh nonce and complete the policy with those nonces and the
// page's hash sources.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/app_context.h"

namespace brenvale {

inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__BRENVALE_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__BRENVALE_STYLE_NONCE__";

using NonceSource = std::function<Result<std::uint64_t>()>;

// 8 bytes from the system's cryptographic random source, read as an unsigned 64-bit number.
[[nodiscard]] Result<std::uint64_t> system_nonce();

[[nodiscard]] Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// Replaces each occurrence of `placeholder` with its own nonce, in decimal; returns them in order.
[[nodiscard]] Result<std::vector<std::uint64_t>> replace_placeholder(std::string& page, std::string_view placeholder,
                                                                     const NonceSource& next_nonce);

// What goes into one directive besides its configured sources.
struct AddedSources {
    std::vector<std::uint64_t> nonces;
    std::vector<std::string> hashes;  // already written as hash sources
};

// The policy with script-src and style-src completed: a directive that gets a nonce or a hash
// exists and holds 'self', then one 'nonce-…' per nonce, then the hashes.
[[nodiscard]] std::string complete_policy(std::string_view policy, const AddedSources& script,
                                          const AddedSources& style);

struct ServedAsset {
    std::string body;
    std::string mime_type;
    std::optional<std::string> content_security_policy;  // the header's value, for pages only
};

[[nodiscard]] Result<ServedAsset> serve_asset(const AppContext& context, std::string_view key,
                                              const NonceSource& next_nonce);

}  // namespace brenvale
