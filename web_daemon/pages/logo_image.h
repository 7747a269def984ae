// The built-in logo served as "/logo.gif".
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kLogoGifSize = 2645;
extern const uint8_t kLogoGif[kLogoGifSize];
