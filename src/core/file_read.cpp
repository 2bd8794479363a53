/*
 * Loops over platformReadFile because one read may return fewer bytes than asked; a zero-byte read
 * is taken as the end of the file.
 */
#include "core/file_read.h"

bool readFileInto(PlatformHandle file, void* buffer, uint32_t length, uint32_t* held) {
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    *held = 0;
    while (*held < length) {
        uint32_t got = 0;
        if (!platformReadFile(file, bytes + *held, length - *held, &got))
            return false;
        if (got == 0)
            break;
        *held += got;
    }
    return true;
}
