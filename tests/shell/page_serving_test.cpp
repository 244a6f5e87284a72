/*
 * Tests serving of Brotli-compressed embedded assets. complete_policy adds nonce and hash sources
 * to the style-src and script-src directives, replace_placeholder swaps each placeholder for its
 * own nonce, and serve_asset decompresses an asset, stamps nonces into the page and returns the
 * completed policy alongside it. Nonces come from a NonceSource callable: a counting one for fixed
 * expectations, system_nonce for the real draw.
 */
#include "shell/page_serving.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace brenvale {
namespace {

constexpr std::string_view POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'unsafe-inline'";

// Sizes the buffer to the worst case, lets the encoder write the compressed length into size, then
// trims to it.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Hands out 11, 12, 13... so that a test can tell every nonce apart.
NonceSource counting_nonces(std::uint64_t first = 11) {
    // The mutable lambda keeps its own counter: each call returns the current value and then
    // increments it.
    return [next = first]() mutable -> Result<std::uint64_t> { return next++; };
}

TEST(CompletePolicy, AddsNoncesAndHashesToTheirDirectives) {
    struct Case {
        std::string_view policy;
        AddedSources script;
        AddedSources style;
        std::string_view completed;
    };
    // The first case uses the largest 64-bit value to show the nonce is written in full decimal;
    // the third shows a doubled space collapsing, 'self' inserted into a style-src without it, and
    // a missing script-src appended last with nonces before hashes.
    const Case cases[] = {
        {POLICY,
         {{}, {"'sha256-abc='"}},
         {{18446744073709551615u}, {}},
         "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-18446744073709551615'; img-src 'self' data:; "
         "script-src 'self' 'unsafe-inline' 'sha256-abc='"},
        // Nothing to add: the policy stays as it is.
        {POLICY, {}, {}, POLICY},
        // A missing directive is made; one without 'self' gets it before the new sources.
        {"default-src 'none';  style-src https:", {{7, 8}, {"'sha256-x='"}}, {{9}, {}},
         "default-src 'none'; style-src https: 'self' 'nonce-9'; script-src 'self' 'nonce-7' 'nonce-8' 'sha256-x='"},
    };
    // The policy is streamed on failure so the failing case can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(complete_policy(c.policy, c.script, c.style), c.completed) << c.policy;
    }
}

TEST(ReplacePlaceholder, GivesEachOccurrenceItsOwnNonce) {
    std::string page = "<style nonce=\"P\"></style><style nonce=\"P\"></style>";
    // Occurrences get 11 and 12 in document order, and the returned list gives the nonces in that
    // same order.
    auto nonces = replace_placeholder(page, "P", counting_nonces());
    ASSERT_TRUE(nonces.has_value());
    EXPECT_EQ(*nonces, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(page, "<style nonce=\"11\"></style><style nonce=\"12\"></style>");

    std::string unchanged = "no placeholder";
    // With no placeholder the text stays as it was and the list of nonces is empty.
    EXPECT_TRUE(replace_placeholder(unchanged, "P", counting_nonces())->empty());
    EXPECT_EQ(unchanged, "no placeholder");
}

// The page holds the style-nonce placeholder and a non-ASCII character to check bytes pass
// through; only the page asset has a script hash.
struct Served {
    std::vector<std::uint8_t> page = compress(
        "<style nonce=\"__BRENVALE_STYLE_NONCE__\">b{}</style><script type=module>go()</script>é");
    std::vector<std::uint8_t> image = compress("PNG");
    AppContext context;
    Served() {
        context.content_security_policy = std::string(POLICY);
        context.assets.push_back(EmbeddedAsset{"/index.html", "text/html", page, {"'sha256-h='"}, {}});
        context.assets.push_back(EmbeddedAsset{"/logo.png", "image/png", image, {}, {}});
    }
};

TEST(ServeAsset, PageCarriesTheNonceThatItsPolicyNames) {
    Served fixture;
    // The same nonce, 42, appears in the style tag and in style-src, while the page's hash lands
    // in script-src.
    auto served = serve_asset(fixture.context, "/index.html", counting_nonces(42));
    ASSERT_TRUE(served.has_value()) << display_text(served.error());
    EXPECT_EQ(served->body, "<style nonce=\"42\">b{}</style><script type=module>go()</script>é");
    EXPECT_EQ(served->mime_type, "text/html");
    EXPECT_EQ(served->content_security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-42'; img-src 'self' data:; "
              "script-src 'self' 'unsafe-inline' 'sha256-h='");
}

TEST(ServeAsset, EachServingDrawsFreshNoncesFromTheSystem) {
    Served fixture;
    // Two servings with the system source must differ in both body and policy.
    auto first = serve_asset(fixture.context, "/index.html", system_nonce);
    auto second = serve_asset(fixture.context, "/index.html", system_nonce);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->body, second->body);
    EXPECT_NE(first->content_security_policy, second->content_security_policy);
}

TEST(ServeAsset, OtherAssetsHaveNoPolicyAndUnknownOrDamagedOnesFail) {
    Served fixture;
    auto image = serve_asset(fixture.context, "/logo.png", counting_nonces());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->body, "PNG");
    // A non-HTML asset is served decompressed with no policy at all.
    EXPECT_FALSE(image->content_security_policy.has_value());

    EXPECT_FALSE(serve_asset(fixture.context, "/other.html", counting_nonces()).has_value());

    // Half of a valid stream and four arbitrary bytes must both fail to decompress.
    const std::vector<std::uint8_t> cut(fixture.page.begin(), fixture.page.begin() + fixture.page.size() / 2);
    EXPECT_FALSE(brotli_decompress(cut).has_value());
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(brotli_decompress(garbage).has_value());

    // If no nonce can be drawn, serving the page fails instead of returning it with the
    // placeholder.
    auto failing_source = []() -> Result<std::uint64_t> { return fail(Error::reason("no randomness")); };
    EXPECT_FALSE(serve_asset(fixture.context, "/index.html", failing_source).has_value());
}

}  // namespace
}  // namespace brenvale
