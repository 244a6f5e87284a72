// The gzip decoding of a body, on its own.
#include "platform/curl/gzip_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "support/fake_platform.h"

namespace brenvale::curl {
namespace {

// Window bits of 16 + MAX_WBITS make deflate write a gzip header and trailer. The output is sized
// by deflateBound, so a single Z_FINISH call finishes. An empty string marks failure, which the
// callers check.
std::string gzip_of(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string coded(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(coded.data());
    stream.avail_out = static_cast<uInt>(coded.size());
    const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    coded.resize(ended ? stream.total_out : 0);
    deflateEnd(&stream);
    return coded;
}

// Address space far larger than the memory it takes: only its first mebibyte can be written,
// which is all that a small body fills.
class SparseBuffer {
public:
    // On Windows, reserves size bytes with no access and commits only the first `writable` bytes,
    // releasing everything if the commit fails. Elsewhere, MAP_NORESERVE maps the whole range, and
    // pages take memory only once they are touched. On failure data_ stays null.
    explicit SparseBuffer(std::size_t size) : size_(size) {
#ifdef _WIN32
        data_ = static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
        if (data_ != nullptr && ::VirtualAlloc(data_, writable, MEM_COMMIT, PAGE_READWRITE) == nullptr) release();
#else
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
#endif
    }
    SparseBuffer(const SparseBuffer&) = delete;
    SparseBuffer& operator=(const SparseBuffer&) = delete;
    ~SparseBuffer() { release(); }

    // An empty span means the reservation failed, which the test reports.
    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {data_, data_ != nullptr ? size_ : 0}; }
    static constexpr std::size_t writable = 1 << 20;

private:
    // Windows releases the whole reservation given size 0, while munmap needs the mapped size.
    // Nulling data_ makes a second call do nothing.
    void release() {
        if (data_ == nullptr) return;
#ifdef _WIN32
        ::VirtualFree(data_, 0, MEM_RELEASE);
#else
        ::munmap(data_, size_);
#endif
        data_ = nullptr;
    }

    std::size_t size_;
    std::uint8_t* data_ = nullptr;
};

TEST(GzipBody, ABufferOfFourGibibytesOrMoreIsToldWhatWasWrittenInIt) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "decoded body ";
    // 4 GiB plus 4096 bytes does not fit in 32 bits. Each read's count must still match the bytes
    // actually written, which the size check and the final comparison verify. The 65,000 decoded
    // bytes fit within the 1 MiB that can be written.
    SparseBuffer buffer((std::size_t{4} << 30) + 4096);
    ASSERT_FALSE(buffer.bytes().empty()) << "cannot reserve 4 GiB of address space";

    testing::FakeHttps https;
    https.reply = testing::FakeHttps::Reply{200, gzip_of(text), {}};
    ASSERT_FALSE(https.reply->body.empty());
    auto response = https.get("https://example.test/");
    ASSERT_TRUE(response.has_value());
    auto body = gzip_decoded(std::move(response->body));
    std::string decoded;
    for (;;) {
        const auto count = body->read(buffer.bytes());
        ASSERT_TRUE(count.has_value()) << display_text(count.error());
        if (*count == 0) break;
        // A count larger than what remains of the text would mean bytes reported that were never
        // written.
        ASSERT_LE(decoded.size() + *count, text.size()) << "more bytes reported than the body holds";
        decoded.append(reinterpret_cast<const char*>(buffer.bytes().data()), *count);
    }
    EXPECT_EQ(decoded, text);
}

// What a body decodes to before its first failure, and that failure's text (empty: none).
struct Decoded {
    std::string text;
    std::string failure;
};

// A failed request gives an empty text with its failure. Otherwise the decoded body is read in 4
// KiB pieces until its end or its first failure.
Decoded decode(const std::string& coded) {
    testing::FakeHttps https;
    https.reply = testing::FakeHttps::Reply{200, coded, {}};
    auto response = https.get("https://example.test/");
    if (!response) return {{}, display_text(response.error())};
    auto body = gzip_decoded(std::move(response->body));
    Decoded decoded;
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const auto count = body->read(buffer);
        if (!count) {
            decoded.failure = display_text(count.error());
            return decoded;
        }
        if (*count == 0) return decoded;
        decoded.text.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

TEST(GzipBody, ABodyThatIsNotWholeMembersFailsAfterWhatItDecodedWell) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "decoded body ";
    const std::string member = gzip_of(text);
    ASSERT_FALSE(member.empty());
    struct Case {
        const char* name;
        std::string coded;
        std::string failure;
        bool whole_text_first;  // the member decodes in full before the failure
    };
    const Case cases[] = {
        {"cut", member.substr(0, member.size() - 20), "https: the compressed body ends early", false},
        {"trailing text", member + "not a gzip member", "https: the compressed body is damaged", true},
        // Zero padding after a member, as some servers send, begins no member either; the many
        // run on past one read of the coded body.
        {"a few zeros", member + std::string(8, '\0'), "https: the compressed body is damaged", true},
        {"many zeros", member + std::string(20000, '\0'), "https: the compressed body is damaged", true},
    };
    for (const auto& [name, coded, failure, whole_text_first] : cases) {
        const auto decoded = decode(coded);
        EXPECT_EQ(decoded.failure, failure) << name;
        if (whole_text_first) {
            // Compared with EXPECT_TRUE so that a mismatch prints only the size, not 65,000 bytes
            // of text.
            EXPECT_TRUE(decoded.text == text) << name << ": " << decoded.text.size() << " bytes";
        } else {
            EXPECT_TRUE(text.starts_with(decoded.text)) << name << ": " << decoded.text.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace brenvale::curl
