// The app's archive, built into this executable as one read-only block and read where it lies.
#pragma once

#include <cstdint>
#include <span>

extern "C" {
extern const std::uint8_t APP_PAYLOAD[];
extern const std::uint8_t APP_PAYLOAD_END[];
}

namespace brenvale {

[[nodiscard]] inline std::span<const std::uint8_t> app_payload() { return {APP_PAYLOAD, APP_PAYLOAD_END}; }

}  // namespace brenvale
