// Checked 32-bit size arithmetic (the module is a 32-bit process) and the
// little- and big-endian byte order of the formats the module reads and
// writes.
#pragma once

#include <stdint.h>

inline bool addU32(uint32_t a, uint32_t b, uint32_t* sum) {
    if (a > UINT32_MAX - b)
        return false;
    *sum = a + b;
    return true;
}

inline bool mulU32(uint32_t a, uint32_t b, uint32_t* product) {
    if (b != 0 && a > UINT32_MAX / b)
        return false;
    *product = a * b;
    return true;
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
inline bool rangeFits(uint32_t size, uint32_t offset, uint32_t length) {
    return offset <= size && length <= size - offset;
}

inline void storeLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void storeLe32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t loadLe16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t loadLe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// PNG's and zlib's order: the most significant byte first.
inline void storeBe32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

inline uint32_t loadBe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
           static_cast<uint32_t>(at[3]);
}
