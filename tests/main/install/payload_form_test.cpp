// The embedded payload as built: the archive form that the installer and the release tools
// rely on, read field by field from the bytes in the image.
#include "main/install/payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale {
namespace {

const std::vector<std::string> PAYLOAD_NAMES = {
    "brenvale.exe",          "concrt140.dll",           "msvcp140.dll",     "msvcp140_1.dll",
    "msvcp140_2.dll",        "onnxruntime.dll",         "onnxruntime_providers_shared.dll",
    "sherpa-onnx-c-api.dll", "sherpa-onnx-cxx-api.dll", "vcruntime140.dll", "vcruntime140_1.dll"};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t at(std::size_t offset, int width) const {
        EXPECT_LE(offset + width, bytes_.size());
        std::uint32_t value = 0;
        for (int i = width; i-- > 0;) value = (value << 8) | bytes_[offset + i];
        return value;
    }
    std::string text(std::size_t offset, std::size_t length) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), length);
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

TEST(PayloadForm, ElevenDeflatedBareEntriesInOrderWithNothingExtra) {
    const Reader zip(app_payload());
    ASSERT_GT(zip.size(), 22u);

    // Local headers and data from offset 0, in entry order.
    std::vector<std::size_t> local_offsets;
    std::size_t at = 0;
    for (const auto& name : PAYLOAD_NAMES) {
        SCOPED_TRACE(name);
        local_offsets.push_back(at);
        ASSERT_EQ(zip.at(at, 4), 0x04034b50u);
        EXPECT_EQ(zip.at(at + 4, 2), 20u);  // version needed 2.0
        EXPECT_EQ(zip.at(at + 6, 2), 0u);   // flags: no encryption, no data descriptor
        EXPECT_EQ(zip.at(at + 8, 2), 8u);   // deflate
        const std::size_t name_length = zip.at(at + 26, 2);
        EXPECT_EQ(zip.at(at + 28, 2), 0u);  // no extra field
        EXPECT_EQ(zip.text(at + 30, name_length), name);
        at += 30 + name_length + zip.at(at + 18, 4);
    }

    // The central directory right after the last entry's data, then the end record.
    const std::size_t directory_offset = at;
    for (std::size_t i = 0; i < PAYLOAD_NAMES.size(); ++i) {
        SCOPED_TRACE(PAYLOAD_NAMES[i]);
        ASSERT_EQ(zip.at(at, 4), 0x02014b50u);
        EXPECT_EQ(zip.at(at + 4, 2), 20u);  // made by 2.0 on MS-DOS (host 0)
        EXPECT_EQ(zip.at(at + 6, 2), 20u);
        EXPECT_EQ(zip.at(at + 8, 2), 0u);
        EXPECT_EQ(zip.at(at + 10, 2), 8u);
        const std::size_t name_length = zip.at(at + 28, 2);
        EXPECT_EQ(zip.at(at + 30, 2), 0u);  // extra
        EXPECT_EQ(zip.at(at + 32, 2), 0u);  // comment
        EXPECT_EQ(zip.at(at + 38, 4), 0u);  // external attributes
        EXPECT_EQ(zip.at(at + 42, 4), local_offsets[i]);
        EXPECT_EQ(zip.text(at + 46, name_length), PAYLOAD_NAMES[i]);
        at += 46 + name_length;
    }
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(at, end);
    EXPECT_EQ(zip.at(end, 4), 0x06054b50u);
    EXPECT_EQ(zip.at(end + 8, 2), PAYLOAD_NAMES.size());
    EXPECT_EQ(zip.at(end + 10, 2), PAYLOAD_NAMES.size());
    EXPECT_EQ(zip.at(end + 12, 4), end - directory_offset);
    EXPECT_EQ(zip.at(end + 16, 4), directory_offset);
    EXPECT_EQ(zip.at(end + 20, 2), 0u);  // no archive comment
}

}  // namespace
}  // namespace brenvale
