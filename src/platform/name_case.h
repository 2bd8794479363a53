// File and folder names compared as Windows compares them: without regard to
// the case of their letters. Windows folds both names through its own table;
// this one holds the letters of the Latin, Greek and Cyrillic scripts, which
// covers every letter of Windows-1252 and of the Cyrillic code page. Names
// are UTF-8; a byte that is not part of a well-formed form stands for itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The lower-case partner of code point `c`, or `c` itself.
inline uint32_t nameCaseFold(uint32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x178)
        return 0xFF;
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 0x3F;
    // Pairs with the capital at the even code point (I with a dot and the
    // dotless i are not a pair: Windows does not fold them into each other).
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
        (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF))
        return c | 1;
    // Pairs with the capital at the odd code point.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE))
        return c + (c & 1);
    return c;
}

// The code point at text[*at] (advancing *at), from a string of `length`
// bytes. A byte outside a well-formed form gives 0x110000 plus its value.
inline uint32_t nameNextCodePoint(const char* text, size_t length, size_t* at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + *at;
    const size_t left = length - *at;
    const uint32_t lead = p[0];
    size_t extra = 0;
    uint32_t c = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
    } else if (lead >= 0x80) {
        *at += 1;
        return 0x110000 + lead;
    }
    // Cut off, overlong, a surrogate or beyond U+10FFFF: not well formed.
    if (extra >= left || (lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0) ||
        (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90)) {
        *at += 1;
        return 0x110000 + lead;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            *at += 1;
            return 0x110000 + lead;
        }
        c = (c << 6) | (p[k] & 0x3F);
    }
    *at += extra + 1;
    return c;
}

// True when the two names differ at most in the case of their letters.
inline bool sameNameIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength) {
    size_t i = 0;
    size_t k = 0;
    while (i < aLength && k < bLength) {
        if (nameCaseFold(nameNextCodePoint(a, aLength, &i)) != nameCaseFold(nameNextCodePoint(b, bLength, &k)))
            return false;
    }
    return i == aLength && k == bLength;
}
