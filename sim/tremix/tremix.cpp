// The simulated loader host: the host API the module imports, and the driver
// API tests and tools use to play the game process around it.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "core/host_contract.h"
#include "game/game.h"
#include "os/sim_export.h"
#include "os/sim_os.h"
#include "tremix/tremix_driver.h"

namespace {

// The size of the info block that getPesInfo returns. The game version and the loader folder are
// written into it at the host-contract offsets.
enum : uint32_t { HostInfoBytes = 65536 };

// Every event callback is called with stdcall and seven 32-bit arguments; tremixDeliverEvent
// passes zeros for all of them.
typedef uint32_t(QD_STDCALL* EventFn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

struct EventHook {
    int32_t event;
    void* callback;
};

// The one host state shared by the exported host API and the driver functions.
struct Host {
    alignas(16) uint8_t info[HostInfoBytes];
    void* library = nullptr;
    ModuleDescriptor* descriptor = nullptr;
    // The value GetLoaderVersion returns until tremixSetLoaderVersion replaces it.
    int32_t loaderVersion = 0x000D0000;
    std::vector<EventHook> events;
    std::vector<std::string> log;
    std::vector<TremixHookRequest> hooks;
    // Counts _LogX calls whose caller's stack was not 16-byte aligned. It is guarded by logLock
    // together with log.
    int misalignedCalls = 0;
    // Log lines arrive from whichever game threads run the module.
    SimLock logLock;
    // When set, getPesInfo returns null instead of the info block.
    bool infoMissing = false;
    // Set by a test while no game thread runs.
    TremixCallObserver observer = nullptr;
    void* observerContext = nullptr;
    Host() { simOsLockInit(&logLock); }
    ~Host() { simOsLockDestroy(&logLock); }
};

Host host;

void report(const std::string& call) {
    if (host.observer)
        host.observer(host.observerContext, call);
}

std::string hexAddress(uint32_t address) {
    char text[16];
    // Gives eight uppercase digits after 0x, so 0x401000 becomes 0x00401000.
    snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

void appendUtf8(std::string& out, uint32_t c) {
    // Writes one to four bytes, chosen by range. U+00E9 becomes 0xC3 0xA9: 0xC0 | (0xE9 >> 6) and
    // 0x80 | (0xE9 & 0x3F).
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void pad(std::u16string& out, const std::u16string& text, int width, bool left, char16_t fill) {
    // Text longer than the width is not cut. Fill goes before the text unless left is set, and
    // left alignment always pads with spaces: "7" at width 3 with '0' gives "007".
    int missing = width - static_cast<int>(text.size());
    if (missing > 0 && !left)
        out.append(missing, fill);
    out += text;
    if (missing > 0 && left)
        out.append(missing, u' ');
}

// printf over UTF-16: %s takes a UTF-16 string, %d and %i a 32-bit signed
// integer, %u %x %X 32-bit unsigned, %c one unit, with flags '-' and '0',
// a width and (for %s) a precision.
std::u16string format16(const char16_t* format, va_list args) {
    // Each % conversion is parsed in order: flags, width, precision and an l or h that is skipped.
    // Numbers are formatted by a narrow snprintf and their ASCII widened into UTF-16.
    std::u16string out;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        bool left = false, zero = false;
        for (; *p == u'-' || *p == u'0'; ++p) {
            if (*p == u'-')
                left = true;
            if (*p == u'0')
                zero = true;
        }
        // A precision of -1 means none was given; only %s uses precision.
        int width = 0, precision = -1;
        for (; *p >= u'0' && *p <= u'9'; ++p)
            width = width * 10 + (*p - u'0');
        if (*p == u'.') {
            precision = 0;
            for (++p; *p >= u'0' && *p <= u'9'; ++p)
                precision = precision * 10 + (*p - u'0');
        }
        // A single l or h is skipped; its argument is still read as 32 bits.
        if (*p == u'l' || *p == u'h')
            ++p;
        char narrow[40];
        std::u16string piece;
        switch (*p) {
            case u's': {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s)
                    s = u"(null)";
                // The precision cuts the string: %.2s of "abc" gives "ab". A null pointer prints
                // "(null)".
                for (int i = 0; s[i] && (precision < 0 || i < precision); ++i)
                    piece += s[i];
                pad(out, piece, width, left, u' ');
                // %s is padded here, so the loop moves on and skips the numeric path.
                continue;
            }
            case u'c':
                piece += static_cast<char16_t>(va_arg(args, int));
                break;
            case u'd':
            case u'i':
                snprintf(narrow, sizeof narrow, "%d", static_cast<int32_t>(va_arg(args, int32_t)));
                break;
            case u'u':
                snprintf(narrow, sizeof narrow, "%u", static_cast<uint32_t>(va_arg(args, uint32_t)));
                break;
            case u'x':
                snprintf(narrow, sizeof narrow, "%x", static_cast<uint32_t>(va_arg(args, uint32_t)));
                break;
            case u'X':
                snprintf(narrow, sizeof narrow, "%X", static_cast<uint32_t>(va_arg(args, uint32_t)));
                break;
            // A format ending in a lone % stops here and returns what has been built so far.
            case 0:
                return out;
            default:
                // An unknown conversion is copied literally and consumes no argument.
                out += u'%';
                out += *p;
                continue;
        }
        if (*p != u'c') {
            for (char* n = narrow; *n; ++n)
                piece += static_cast<char16_t>(*n);
        }
        // Zero padding keeps the sign in front. %05d of -42 writes "-", then pads "42" to width 4
        // with zeros, giving "-0042".
        if (zero && !left && !piece.empty() && piece[0] == u'-') {
            out += u'-';
            piece.erase(0, 1);
            --width;
        }
        pad(out, piece, width, left, zero && !left ? u'0' : u' ');
    }
    return out;
}

void writeGameVersion(int32_t build) {
    // The build is copied byte by byte, so the offset needs no alignment.
    memcpy(host.info + HostInfoGameVersionOffset, &build, 4);
}

void writeLoaderDir(const std::u16string& dir) {
    // room is the number of UTF-16 units between the two offsets, less one for the terminator.
    // Longer folders are cut; a 520-byte gap would allow 259 units.
    const size_t room = (HostInfoGameVersionOffset - HostInfoLoaderDirOffset) / 2 - 1;
    size_t n = std::min(dir.size(), room);
    char16_t* target = reinterpret_cast<char16_t*>(host.info + HostInfoLoaderDirOffset);
    memcpy(target, dir.data(), n * 2);
    target[n] = 0;
}

}  // namespace

// ---- Host API ----

extern "C" {

SIM_EXPORT uint32_t QD_CDECL RegisterTModule(ModuleDescriptor* descriptor) {
    // Only the pointer is kept. tremixSetDebug later writes through it, and registration always
    // succeeds.
    host.descriptor = descriptor;
    report("RegisterTModule");
    return 1;
}

SIM_EXPORT void* QD_CDECL getPesInfo(void) {
    report("getPesInfo");
    return host.infoMissing ? nullptr : host.info;
}

// Duplicate event and callback pairs are kept as separate entries, and each one is called on
// delivery.
SIM_EXPORT uint32_t QD_CDECL hookFunction(int32_t event, void* callback) {
    host.events.push_back({event, callback});
    report("hookFunction " + std::to_string(event));
    return 1;
}

SIM_EXPORT uint32_t QD_CDECL unhookFunction(int32_t event, void* callback) {
    // Removes only the first matching pair. It returns 0, with no report, when none matches.
    auto it = std::find_if(host.events.begin(), host.events.end(),
                           [&](const EventHook& h) { return h.event == event && h.callback == callback; });
    if (it == host.events.end())
        return 0;
    host.events.erase(it);
    report("unhookFunction " + std::to_string(event));
    return 1;
}

SIM_EXPORT uint32_t QD_CDECL HookCallPoint(uint32_t address, void* hook, int32_t entryOffset, int32_t extraBytes,
                                           int32_t flag) {
    // The request is recorded and reported before it is checked, so rejected requests still appear
    // in tremixHookRequests.
    host.hooks.push_back({address, hook, entryOffset, extraBytes, flag});
    report("HookCallPoint " + hexAddress(address) + " " + std::to_string(entryOffset) + " " +
           std::to_string(extraBytes) + " " + std::to_string(flag));
    // Fails when no game is mapped, when the 5-byte call plus extraBytes of filler would run past
    // SimGameEnd, or when extraBytes is negative.
    if (!simGameMapped() || address < SimGameBase || address + 5u + static_cast<uint32_t>(extraBytes) > SimGameEnd ||
        extraBytes < 0) {
        return 0;
    }
    // A call to the hook's entry, then filler the game runs through harmlessly.
    std::vector<uint8_t> bytes(5 + extraBytes, 0x90);
    uint32_t entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook)) + static_cast<uint32_t>(entryOffset);
    // The call is relative to the next instruction. Address 0x00401000 and entry 0x10002000 give
    // rel = 0x10002000 - 0x00401005 = 0x0FC00FFB.
    uint32_t rel = entry - (address + 5);
    // 0xE8 is the rel32 call opcode, and rel follows it in little-endian order.
    bytes[0] = 0xE8;
    memcpy(&bytes[1], &rel, 4);
    simGameWrite(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return 1;
}

SIM_EXPORT void QD_CDECL _LogX(const ModuleDescriptor* descriptor, const char16_t* format, ...) {
    (void)descriptor;
    // The module's compiled code keeps the stack 16-byte aligned at its calls;
    // a caller that does not (a hook that failed to realign the game's stack)
    // shows in the stack pointer before the call: the frame address plus the
    // saved frame pointer and the return address.
    const uintptr_t callerStack = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 2 * sizeof(void*);
    // Formatting and UTF-8 conversion happen outside the lock; only the counter and the log append
    // are guarded.
    va_list args;
    va_start(args, format);
    std::u16string line = format16(format, args);
    va_end(args);
    std::string text = tremixUtf16ToUtf8(line.c_str());
    {
        SimLockScope guard(host.logLock);
        // A caller stack of 0x0019FF64 leaves 100 % 16 = 4, so the call is counted.
        if (callerStack % 16 != 0)
            ++host.misalignedCalls;
        host.log.push_back(text);
    }
    report("_LogX " + text);
}

#if !defined(TREMIX_WITHOUT_LOADER_VERSION)
SIM_EXPORT int32_t QD_CDECL GetLoaderVersion(void) {
    // Exported only when TREMIX_WITHOUT_LOADER_VERSION is undefined, which
    // tremixHasLoaderVersionExport reports.
    report("GetLoaderVersion");
    return host.loaderVersion;
}
#endif
}

// ---- Driver API ----

void tremixReset() {
    // Leaves the loaded library, the info block, the loader version, infoMissing and the observer
    // as they are.
    SimLockScope guard(host.logLock);
    host.events.clear();
    host.log.clear();
    host.hooks.clear();
    host.descriptor = nullptr;
    host.misalignedCalls = 0;
}

void tremixSetGameBuild(int32_t build) {
    writeGameVersion(build);
    // Builds 0 and 1 map the simulated game; any other build unmaps it. The version is written in
    // every case.
    if (build == 0 || build == 1) {
        simGameMap(build);
    } else {
        simGameUnmap();
    }
}

void tremixSetLoaderDir(const std::u16string& dir) {
    writeLoaderDir(dir);
}

void tremixSetLoaderDirUtf8(const std::string& dir) {
    writeLoaderDir(tremixUtf8ToUtf16(dir));
}

void tremixSetLoaderVersion(int32_t version) {
    host.loaderVersion = version;
}

void tremixSetHostInfoMissing(bool missing) {
    host.infoMissing = missing;
}

void tremixObserveCalls(TremixCallObserver observer, void* context) {
    host.observer = observer;
    host.observerContext = context;
}

bool tremixHasLoaderVersionExport() {
#if defined(TREMIX_WITHOUT_LOADER_VERSION)
    return false;
#else
    return true;
#endif
}

bool tremixLoadModule(const std::string& path) {
    // One module at a time: a second load fails without loading anything.
    if (host.library)
        return false;
    std::string why;
    host.library = simOsLoadModule(path, &why);
    // Nothing is printed when the failure left why empty, as a refused attach does.
    if (!host.library && !why.empty())
        fprintf(stderr, "tremix: cannot load %s: %s\n", path.c_str(), why.c_str());
    return host.library != nullptr;
}

bool tremixModuleLoaded() {
    return host.library != nullptr;
}

void* tremixModuleLibrary() {
    return host.library;
}

void tremixUnloadModule() {
    if (!host.library)
        return;
    simOsUnloadModule(host.library);
    host.library = nullptr;
    // Callbacks into an unloaded module must never run.
    host.events.clear();
    host.descriptor = nullptr;
}

int tremixDeliverEvent(int32_t event) {
    // A copy: a callback may unhook itself while the event is dispatched.
    std::vector<EventHook> hooked = host.events;
    int called = 0;
    // Each callback runs only if its pair is still hooked when its turn comes, so an unhook during
    // dispatch stops later entries. Hooks added during dispatch wait for the next event.
    for (const EventHook& h : hooked) {
        if (h.event != event)
            continue;
        bool stillHooked = std::any_of(host.events.begin(), host.events.end(), [&](const EventHook& e) {
            return e.event == h.event && e.callback == h.callback;
        });
        if (!stillHooked)
            continue;
        reinterpret_cast<EventFn>(h.callback)(0, 0, 0, 0, 0, 0, 0);
        ++called;
    }
    return called;
}

void* tremixRegisteredDescriptor() {
    return host.descriptor;
}

void tremixSetDebug(uint32_t value) {
    // Writes into the module's descriptor; does nothing when no module has registered.
    if (host.descriptor)
        host.descriptor->debug = value;
}

const std::vector<std::string>& tremixLog() {
    // Returns the live vector without taking logLock.
    return host.log;
}

int tremixMisalignedLogCalls() {
    return host.misalignedCalls;
}

void tremixClearLog() {
    // Clears only the log, not the misaligned-call count.
    SimLockScope guard(host.logLock);
    host.log.clear();
}

const std::vector<TremixHookRequest>& tremixHookRequests() {
    return host.hooks;
}

int tremixHookedCount(int32_t event) {
    return static_cast<int>(
        std::count_if(host.events.begin(), host.events.end(), [&](const EventHook& h) { return h.event == event; }));
}

void tremixConsoleBegin() {
    simOsConsoleBegin();
}

std::string tremixConsoleEnd() {
    return simOsConsoleEnd();
}

std::string tremixUtf16ToUtf8(const char16_t* text) {
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one combine: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The terminator never passes the low-surrogate test, so reading text[i +
        // 1] stays within the string.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string tremixUtf8ToUtf16(const std::string& text) {
    std::u16string out;
    // The sequence length comes from the lead byte. Continuation bytes give only their low six
    // bits and are not checked further.
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            // An invalid lead byte becomes U+FFFD and only that one byte is skipped.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // A sequence cut off at the end of the text yields one U+FFFD and ends the conversion.
        if (i + len > text.size()) {
            out += u'\uFFFD';
            break;
        }
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        // Code points above the BMP are split into surrogates: 0x1F600 - 0x10000 = 0xF600 gives
        // D800 + 0x3D and DC00 + 0x200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}
