/*
 * Formats into a 1024-byte stack buffer, then writes the text to the platform console.
 */
#include <stdarg.h>
#include <stdio.h>

#include "core/log.h"
#include "platform/platform.h"

void consolePrint(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platformConsoleWrite(text);
}
