// The module's two output channels: the loader's log (UTF-16 printf formats,
// %s a UTF-16 string, %d a 32-bit signed integer) and the process console.
#pragma once

#include <stdint.h>

#include "core/host_contract.h"

#define logLine(...) _LogX(&Descriptor, __VA_ARGS__)

// Narrow printf to standard output; the text is cut at 1023 bytes.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Log lines made while a lock is held ----
//
// The module never calls into the host with a lock held: code that runs under
// a lock puts its log lines here, in order, and the lock's owner writes them
// through _LogX once the lock is released. Each line is a format with a
// number (%d), or with one or two UTF-16 texts (%s). A text must stay valid
// until the lines are written, or be copied into the log (logLaterCopy: a
// short text such as an address).

enum : uint32_t {
    // One line per entry of the largest preview file (255), and the few lines
    // one build or serving can add around them.
    DeferredLogCapacity = 264,
    // Short texts the log keeps copies of, and their room (terminator included).
    DeferredLogCopies = 2,
    DeferredLogCopyUnits = 16,
};

struct DeferredLine {
    const char16_t* format;
    const char16_t* text;    // the first %s argument, or null
    const char16_t* second;  // the second %s argument, or null
    int32_t number;          // the %d argument (ignored by formats without one)
};

struct DeferredLog {
    DeferredLine lines[DeferredLogCapacity];
    uint32_t count;
    char16_t copies[DeferredLogCopies][DeferredLogCopyUnits];
    uint32_t copyCount;
};

// An empty log, ready for use.
inline void deferredLogStart(DeferredLog& log) {
    log.count = 0;
    log.copyCount = 0;
}

// Adds a line to `later`, or writes it at once when `later` is null (no lock
// held). A line beyond the capacity is dropped; the capacity covers every
// sequence the module makes.
void logLater(DeferredLog* later, const char16_t* format, int32_t number = 0);
void logLaterText(DeferredLog* later, const char16_t* format, const char16_t* text);
void logLaterTexts(DeferredLog* later, const char16_t* format, const char16_t* text, const char16_t* second);
// The same with a copy of `text`, which need not outlive the call; a text
// longer than DeferredLogCopyUnits - 1 units is cut.
void logLaterCopy(DeferredLog* later, const char16_t* format, const char16_t* text);
// Writes the lines in order and empties the log. Call with no lock held.
void writeDeferredLog(DeferredLog& log);
