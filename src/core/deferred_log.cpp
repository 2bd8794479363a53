/*
 * Each logLater variant writes through logLine at once when no log is given, or else appends a
 * DeferredLine. writeDeferredLog then replays the lines in order, picks the logLine form by which
 * text fields are set, and empties the log.
 */
#include "core/log.h"

namespace {

void addLine(DeferredLog& later, const DeferredLine& line) {
    if (later.count < DeferredLogCapacity)
        later.lines[later.count++] = line;
}

}  // namespace

void logLater(DeferredLog* later, const char16_t* format, int32_t number) {
    if (!later) {
        logLine(format, number);
        return;
    }
    addLine(*later, DeferredLine{format, nullptr, nullptr, number});
}

void logLaterText(DeferredLog* later, const char16_t* format, const char16_t* text) {
    if (!later) {
        logLine(format, text);
        return;
    }
    addLine(*later, DeferredLine{format, text, nullptr, 0});
}

void logLaterTexts(DeferredLog* later, const char16_t* format, const char16_t* text, const char16_t* second) {
    if (!later) {
        logLine(format, text, second);
        return;
    }
    addLine(*later, DeferredLine{format, text, second, 0});
}

void logLaterCopy(DeferredLog* later, const char16_t* format, const char16_t* text) {
    if (!later) {
        logLine(format, text);
        return;
    }
    if (later->copyCount >= DeferredLogCopies)
        return;
    // The copy lives in the log's own buffer, so the stored pointer stays valid until
    // writeDeferredLog. Once both copy slots are used, the line is dropped.
    char16_t* copy = later->copies[later->copyCount++];
    uint32_t n = 0;
    // Stops one unit short of the room so the terminator always fits: a 20-unit text keeps 15
    // units.
    for (; text[n] != 0 && n + 1 < DeferredLogCopyUnits; ++n)
        copy[n] = text[n];
    copy[n] = 0;
    logLaterText(later, format, copy);
}

void writeDeferredLog(DeferredLog& log) {
    for (uint32_t i = 0; i < log.count; ++i) {
        const DeferredLine& line = log.lines[i];
        // second is tested first, since a two-text line also has text set.
        if (line.second)
            logLine(line.format, line.text, line.second);
        else if (line.text)
            logLine(line.format, line.text);
        else
            logLine(line.format, line.number);
    }
    deferredLogStart(log);
}
