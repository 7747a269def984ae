// Sizes in the binary units the pages show.
#pragma once

#include <cstddef>
#include <cstdint>

// "%d.%02d %s" of a number of 512-byte sectors in MB, GB or TB (powers of
// two), the hundredths rounded from the thousandths; 1 without an output.
int format_capacity(uint64_t sectors, char* text, std::size_t size);
