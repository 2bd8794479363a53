// The simulated hosts' operating-system services on Windows (run under Wine
// by the tests). The game's memory is the host program's own image: programs
// that drive the simulated game are linked at 0x00400000 with a section that
// spans the game's addresses (cmake/game_image.cmake).
#include "os/sim_os.h"

#if QD_OS_WINDOWS

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <shellapi.h>

namespace {

// PageBytes is the 4 KiB page that refused addresses are rounded down to. RefusedPageLimit is the
// size of RefusedPages, so simOsRefusePage answers false once 16 pages are held.
enum : uint32_t {
    PageBytes = 0x1000,
    RefusedPageLimit = 16,
};

std::wstring widen(const std::string& text) {
    // The first call only measures the UTF-16 length. Because the length is passed explicitly, no
    // terminator is counted. Empty or unconvertible input gives 0 units, so the second call is
    // skipped and the result is empty.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(units), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], units);
    return wide;
}

std::string narrow(const wchar_t* text) {
    // Passing -1 makes the count include the terminating null, so bytes - 1 is the text's own
    // length: L"ab" gives 3 and a 2-byte string. A result of 0 (failure) or 1 (empty text) returns
    // an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string utf8(size_t(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

DWORD windowsProtection(SimProtection protection) {
    // SimNoAccess, and any value outside these cases, falls through to PAGE_NOACCESS.
    switch (protection) {
        case SimReadWrite:
            return PAGE_READWRITE;
        case SimReadExecute:
            return PAGE_EXECUTE_READ;
        case SimReadWriteExecute:
            return PAGE_EXECUTE_READWRITE;
        case SimNoAccess:
            break;
    }
    return PAGE_NOACCESS;
}

void* at(uint32_t address) {
    // Game addresses are addresses inside the program's own image, so a 32-bit game address is
    // used directly as a pointer.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// True when [begin, end) lies inside the program's own image.
bool insideProgramImage(uint32_t begin, uint32_t end) {
    // GetModuleHandleW(nullptr) is the executable's base, and SizeOfImage from its optional header
    // gives the end of the image.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const uintptr_t first = reinterpret_cast<uintptr_t>(base);
    const uintptr_t last = first + nt->OptionalHeader.SizeOfImage;
    return begin >= first && end <= last;
}

// The module's own VirtualProtect and CreateFileW, in front of which stand
// the filters below: pages whose protection the module may no longer change,
// and the observer of its patches and opens.
uint32_t RefusedPages[RefusedPageLimit];
// Only the first RefusedCount entries of RefusedPages are in use, and each one is a page start.
uint32_t RefusedCount = 0;
// Holds what the module's import slot pointed at before the filter went in; allowed calls are
// forwarded there.
void* ModuleVirtualProtect = nullptr;
void* ModuleCreateFileW = nullptr;
// Holds context, patched and opening; a null callback is simply not called.
SimModuleObserver Observer = {nullptr, nullptr, nullptr};
// The range last opened to execute-read-write: the next protection change of
// exactly that range puts the earlier protection back, after the write.
uintptr_t OpenedAddress = 0;
SIZE_T OpenedLength = 0;

// Stands in the module's VirtualProtect import. Any range touching a refused page fails with
// ERROR_INVALID_ADDRESS before the real call is made; any other range is forwarded, and the result
// drives the open/restore tracking below.
BOOL WINAPI moduleVirtualProtect(void* address, SIZE_T length, DWORD protection, DWORD* previous) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    // last is the inclusive final byte, and a zero length counts as touching only first. For
    // example, 0x00401FFF with length 2 gives a last of 0x00402000, which reaches into the page at
    // 0x00402000.
    const uintptr_t last = first + (length ? length - 1 : 0);
    for (uint32_t i = 0; i < RefusedCount; ++i) {
        // Two ranges overlap when first is below the page's end and last is at or above its start.
        if (first < RefusedPages[i] + PageBytes && last >= RefusedPages[i]) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
    }
    typedef BOOL(WINAPI * VirtualProtectFn)(void*, SIZE_T, DWORD, DWORD*);
    const BOOL done = reinterpret_cast<VirtualProtectFn>(ModuleVirtualProtect)(address, length, protection, previous);
    // A second execute-read-write change replaces the recorded range. The patched report fires
    // only for a successful change of exactly the recorded address and length, so a partial or
    // wider restore reports nothing.
    if (done && protection == PAGE_EXECUTE_READWRITE) {
        OpenedAddress = first;
        OpenedLength = length;
    } else if (done && first == OpenedAddress && length == OpenedLength) {
        OpenedAddress = 0;
        OpenedLength = 0;
        if (Observer.patched)
            Observer.patched(Observer.context, first, length);
    }
    return done;
}

HANDLE WINAPI moduleCreateFileW(const wchar_t* path, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES* security,
                                DWORD disposition, DWORD flags, HANDLE pattern) {
    // Fires before the open and for every attempt, including ones that then fail. wchar_t is
    // 16-bit on Windows, so the cast keeps the units unchanged.
    if (Observer.opening)
        Observer.opening(Observer.context, reinterpret_cast<const char16_t*>(path));
    typedef HANDLE(WINAPI * CreateFileWFn)(const wchar_t*, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE);
    // All arguments go unchanged to the import that the slot held before.
    return reinterpret_cast<CreateFileWFn>(ModuleCreateFileW)(path, access, sharing, security, disposition, flags,
                                                              pattern);
}

// The import address table slot of `function` from `dll` in a loaded image.
void** importSlot(void* library, const char* dll, const char* function) {
    uint8_t* base = static_cast<uint8_t*>(library);
    // Walks from the DOS header to the NT headers and then to the import directory. Descriptors
    // end at the first one whose Name is 0.
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An image without an import table has no slot to find.
    if (directory.VirtualAddress == 0)
        return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         d->Name != 0; ++d) {
        // DLL names are matched case-insensitively; function names below are matched exactly with
        // strcmp.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // Ordinal imports carry no name, so they can never match.
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots[i].u1.Function);
        }
    }
    return nullptr;
}

// While a capture runs, consoleSaved is a duplicate of the original descriptor 1; it is -1
// otherwise.
int consoleSaved = -1;
// The descriptor of the temporary file that receives standard output during a capture.
int consoleFile = -1;

// The failing heap: requests of at least FailMinimum bytes, after FailSkip of
// them, are refused FailCount times.
void* ModuleHeapAlloc = nullptr;
// FailMinimum, FailSkip and FailCount are set by simOsFailHeapRequests and read by
// failingHeapAlloc on any thread.
volatile LONG FailMinimum = 0;
volatile LONG FailSkip = 0;
volatile LONG FailCount = 0;

void* WINAPI failingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    // Requests smaller than FailMinimum are neither counted nor refused. With minimum 100, skip 2
    // and count 1, requests of 200 and 300 bytes pass, a following 150-byte request fails, and
    // later requests pass.
    if (FailCount > 0 && bytes >= SIZE_T(FailMinimum)) {
        if (FailSkip > 0) {
            InterlockedDecrement(&FailSkip);
        } else {
            InterlockedDecrement(&FailCount);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    typedef void*(WINAPI * HeapAllocFn)(HANDLE, DWORD, SIZE_T);
    return reinterpret_cast<HeapAllocFn>(ModuleHeapAlloc)(heap, flags, bytes);
}

// The module's pipe calls, and how many of each are still to fail.
struct FailingCall {
    // function is the KERNEL32 name, replacement is the filter, original is the saved import, and
    // failures is the number still to refuse.
    const char* function;
    void* replacement;
    void* original;
    volatile LONG failures;
};

BOOL WINAPI failingCreatePipe(HANDLE*, HANDLE*, SECURITY_ATTRIBUTES*, DWORD);
BOOL WINAPI failingWriteFile(HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*);
BOOL WINAPI failingSetNamedPipeHandleState(HANDLE, DWORD*, DWORD*, DWORD*);
DWORD WINAPI failingGetFileSize(HANDLE, DWORD*);

// failNow indexes this array by SimModuleCall, so the entry order must match the values used by
// the filters below.
FailingCall FailingCalls[] = {
    {"CreatePipe", reinterpret_cast<void*>(&failingCreatePipe), nullptr, 0},
    {"WriteFile", reinterpret_cast<void*>(&failingWriteFile), nullptr, 0},
    {"SetNamedPipeHandleState", reinterpret_cast<void*>(&failingSetNamedPipeHandleState), nullptr, 0},
    {"GetFileSize", reinterpret_cast<void*>(&failingGetFileSize), nullptr, 0},
};

// True when this call is to fail (and counts it).
bool failNow(SimModuleCall call) {
    FailingCall& c = FailingCalls[call];
    // The compare-exchange only takes the count down while it is still positive, so concurrent
    // callers never drive it below zero. When another thread changes the count between the read
    // and the exchange, the loop reads again.
    for (LONG left = c.failures; left > 0; left = c.failures) {
        if (InterlockedCompareExchange(&c.failures, left - 1, left) == left) {
            SetLastError(ERROR_ACCESS_DENIED);
            return true;
        }
    }
    return false;
}

// Like the other filters, it returns the call's own failure value while failures remain and
// otherwise forwards to the saved original.
BOOL WINAPI failingCreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* security, DWORD size) {
    if (failNow(SimCallCreatePipe))
        return FALSE;
    typedef BOOL(WINAPI * Fn)(HANDLE*, HANDLE*, SECURITY_ATTRIBUTES*, DWORD);
    return reinterpret_cast<Fn>(FailingCalls[SimCallCreatePipe].original)(read, write, security, size);
}

BOOL WINAPI failingWriteFile(HANDLE file, const void* bytes, DWORD length, DWORD* written, OVERLAPPED* overlapped) {
    if (failNow(SimCallPipeWrite))
        return FALSE;
    typedef BOOL(WINAPI * Fn)(HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*);
    return reinterpret_cast<Fn>(FailingCalls[SimCallPipeWrite].original)(file, bytes, length, written, overlapped);
}

BOOL WINAPI failingSetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* count, DWORD* timeout) {
    if (failNow(SimCallPipeMode))
        return FALSE;
    typedef BOOL(WINAPI * Fn)(HANDLE, DWORD*, DWORD*, DWORD*);
    return reinterpret_cast<Fn>(FailingCalls[SimCallPipeMode].original)(pipe, mode, count, timeout);
}

DWORD WINAPI failingGetFileSize(HANDLE file, DWORD* high) {
    if (failNow(SimCallFileSize))
        return INVALID_FILE_SIZE;
    typedef DWORD(WINAPI * Fn)(HANDLE, DWORD*);
    return reinterpret_cast<Fn>(FailingCalls[SimCallFileSize].original)(file, high);
}

// Puts `filter` in front of the loaded module's import of `function` from
// KERNEL32, keeping what the import pointed at in *original. Every program
// and host library holds its own copy of this code and of these pointers, and
// a module loaded anew has a fresh import table: whether the filter stands
// there is read from the table itself. *installed (when given) tells that it
// was put there now.
bool standInFront(void* library, const char* function, void* filter, void** original, bool* installed = nullptr) {
    // A null slot, meaning no such KERNEL32 import, makes standing in front fail.
    void** slot = importSlot(library, "KERNEL32.dll", function);
    if (!slot)
        return false;
    // Set before the replacement, so it is also true when simOsReplaceImport then fails; in that
    // case the function returns false anyway.
    if (installed)
        *installed = *slot != filter;
    // When the filter is already in place, *original is left alone. Replacing again would store
    // the filter as its own original, so it would call itself.
    if (*slot == filter)
        return true;
    return simOsReplaceImport(library, "KERNEL32.dll", function, filter, original);
}

bool standInFrontOfVirtualProtect(void* library) {
    bool installed = false;
    if (!standInFront(library, "VirtualProtect", reinterpret_cast<void*>(&moduleVirtualProtect), &ModuleVirtualProtect,
                      &installed)) {
        return false;
    }
    // A fresh install means a newly loaded module, so refused pages and the observer left from
    // before are dropped.
    if (installed) {
        RefusedCount = 0;
        Observer = SimModuleObserver{nullptr, nullptr, nullptr};
    }
    return true;
}

}  // namespace

std::vector<std::string> simOsProgramArguments(int argc, char** argv) {
    (void)argc;
    (void)argv;
    // argc and argv are not used. The wide command line is parsed again so that non-ASCII
    // arguments arrive as UTF-8, and element 0, the program path, is skipped. If parsing fails,
    // wide is null and the result is empty.
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string simOsProgramFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    // A result equal to the buffer size means the path was truncated, so no folder is returned.
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return {};
    // The cut at the last backslash leaves the folder without a trailing separator: C:\t\a.exe
    // gives C:\t.
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash)
        return {};
    *slash = 0;
    return narrow(path);
}

bool simOsProgramHoldsTheGame() {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        // The section name must be exactly ".game" padded with zeros to all eight bytes.
        if (memcmp(section[i].Name, ".game\0\0\0", 8) == 0)
            return true;
    }
    return false;
}

// The Windows loader runs the process attach itself, and unloads a library
// whose attach fails after running its detach.
void* simOsLoadModule(const std::string& path, std::string* why) {
    std::wstring wide = widen(path);
    // Forward slashes are turned into backslashes before LoadLibraryW sees the path.
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    HMODULE library = LoadLibraryW(wide.c_str());
    if (!library) {
        const DWORD error = GetLastError();
        // On ERROR_DLL_INIT_FAILED, *why is left unchanged, so a caller can tell a refused attach
        // from a failed load.
        if (error != ERROR_DLL_INIT_FAILED)
            *why = "LoadLibraryW failed with error " + std::to_string(error);
    }
    return library;
}

void simOsUnloadModule(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

void* simOsModuleSymbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void simOsLockInit(SimLock* lock) {
    // Each lock owns a heap-allocated critical section through impl. simOsLockDestroy frees it and
    // leaves impl null.
    CRITICAL_SECTION* section = new CRITICAL_SECTION;
    InitializeCriticalSection(section);
    lock->impl = section;
}

void simOsLockDestroy(SimLock* lock) {
    CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(lock->impl);
    DeleteCriticalSection(section);
    delete section;
    lock->impl = nullptr;
}

void simOsLock(SimLock* lock) {
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock->impl));
}

void simOsUnlock(SimLock* lock) {
    LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock->impl));
}

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

DWORD WINAPI threadMain(void* start) {
    // The thread owns its ThreadStart and frees it once run returns.
    ThreadStart* s = static_cast<ThreadStart*>(start);
    s->run(s->argument);
    delete s;
    return 0;
}

}  // namespace

SimThread simOsStartThread(void (*run)(void*), void* argument) {
    ThreadStart* start = new ThreadStart{run, argument};
    HANDLE thread = CreateThread(nullptr, 0, threadMain, start, 0, nullptr);
    // If the thread cannot be created, the start record is freed here and the null handle returned
    // is one that simOsJoinThread ignores.
    if (!thread)
        delete start;
    return SimThread{thread};
}

void simOsJoinThread(SimThread thread) {
    if (!thread.impl)
        return;
    // Waits for the thread to end, then closes the handle, so each SimThread is joined at most
    // once.
    WaitForSingleObject(static_cast<HANDLE>(thread.impl), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread.impl));
}

void simOsYield() {
    SwitchToThread();
}

// The module and the program share the C run-time's standard output (both
// use msvcrt.dll): its descriptor 1 is pointed at a temporary file.
void simOsConsoleBegin() {
    // A capture already running is left as it is; a second begin does not restart it.
    if (consoleSaved >= 0)
        return;
    // Output buffered before the capture goes to the real standard output, not into the file.
    fflush(stdout);
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"con", 0, file))
        return;
    // The file is deleted when its last handle closes, which happens at _close in simOsConsoleEnd.
    HANDLE handle = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    // The descriptor takes ownership of the handle; only on failure is the handle closed directly.
    consoleFile = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
    if (consoleFile < 0) {
        CloseHandle(handle);
        return;
    }
    // Descriptor 1 is saved first so that simOsConsoleEnd can point it back.
    consoleSaved = _dup(1);
    _dup2(consoleFile, 1);
}

std::string simOsConsoleEnd() {
    if (consoleSaved < 0)
        return {};
    // Flushing before restoring descriptor 1 makes the last buffered output land in the file. The
    // file is then read from its start to the end.
    fflush(stdout);
    _dup2(consoleSaved, 1);
    _close(consoleSaved);
    consoleSaved = -1;
    std::string text;
    char buffer[4096];
    _lseek(consoleFile, 0, SEEK_SET);
    for (int n; (n = _read(consoleFile, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    _close(consoleFile);
    consoleFile = -1;
    return text;
}

bool simOsGameReserve(uint32_t begin, uint32_t end) {
    // Only ranges inside the program's image are accepted. The range is made writable and then
    // zeroed.
    if (!insideProgramImage(begin, end))
        return false;
    if (!simOsProtect(begin, end - begin, SimReadWrite))
        return false;
    // A fresh mapping is all zero, as on the other systems.
    memset(at(begin), 0, end - begin);
    return true;
}

void simOsGameRelease(uint32_t begin, uint32_t end) {
    // The memory stays part of the image; it only becomes inaccessible.
    simOsProtect(begin, end - begin, SimNoAccess);
}

bool simOsProtect(uint32_t address, uint32_t length, SimProtection protection) {
    DWORD previous = 0;
    // previous is required by VirtualProtect but is not used.
    return VirtualProtect(at(address), length, windowsProtection(protection), &previous) != 0;
}

bool simOsRefusePage(void* library, uint32_t address) {
    // The VirtualProtect filter goes in first. A fresh install resets RefusedCount, so the new
    // page becomes the first entry.
    if (!library || RefusedCount == RefusedPageLimit || !standInFrontOfVirtualProtect(library))
        return false;
    // Rounds down to the page start: 0x00401234 becomes 0x00401000.
    RefusedPages[RefusedCount++] = address & ~(PageBytes - 1);
    return true;
}

int32_t simOsReadHandle(PlatformHandle handle, void* buffer, uint32_t length) {
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), buffer, length, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<int32_t>(got);
}

void simOsCloseHandle(PlatformHandle handle) {
    CloseHandle(static_cast<HANDLE>(handle));
}

int simOsOpenHandleCount() {
    DWORD count = 0;
    // Returns -1 when the count cannot be read.
    if (!GetProcessHandleCount(GetCurrentProcess(), &count))
        return -1;
    return static_cast<int>(count);
}

bool simOsReplaceImport(void* library, const char* dll, const char* function, void* replacement, void** original) {
    void** slot = importSlot(library, dll, function);
    if (!slot)
        return false;
    DWORD previous = 0;
    // The slot's page is made writable just for the store, and its previous protection is put back
    // afterwards.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous))
        return false;
    if (original)
        *original = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

// Installs the HeapAlloc filter, then sets minimum and skip. FailCount goes last with an
// interlocked exchange, since the filter checks FailCount before anything else.
bool simOsFailHeapRequests(void* library, uint32_t minimum, uint32_t skip, uint32_t count) {
    if (!library)
        return false;
    if (!standInFront(library, "HeapAlloc", reinterpret_cast<void*>(&failingHeapAlloc), &ModuleHeapAlloc)) {
        return false;
    }
    FailMinimum = LONG(minimum);
    FailSkip = LONG(skip);
    InterlockedExchange(&FailCount, LONG(count));
    return true;
}

bool simOsFailModuleCalls(void* library, SimModuleCall call, uint32_t count) {
    FailingCall& c = FailingCalls[call];
    if (!library)
        return false;
    if (!standInFront(library, c.function, c.replacement, &c.original))
        return false;
    // The new count replaces any failures still pending for this call.
    InterlockedExchange(&c.failures, LONG(count));
    return true;
}

bool simOsObserveModule(void* library, const SimModuleObserver* observer) {
    // VirtualProtect is filtered first, because a fresh install there clears Observer. The
    // observer given is set only after both filters are in place, and null clears it.
    if (!library || !standInFrontOfVirtualProtect(library))
        return false;
    if (!standInFront(library, "CreateFileW", reinterpret_cast<void*>(&moduleCreateFileW), &ModuleCreateFileW))
        return false;
    Observer = observer ? *observer : SimModuleObserver{nullptr, nullptr, nullptr};
    return true;
}

bool simOsModuleImage(void* library, const uint8_t** base, size_t* length) {
    if (!library)
        return false;
    // A module handle is its load address, and SizeOfImage gives the mapped length.
    const uint8_t* image = static_cast<const uint8_t*>(library);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    *base = image;
    *length = nt->OptionalHeader.SizeOfImage;
    return true;
}

void* simOsHoldForWriting(const std::string& path) {
    // Opens an existing file for writing, sharing reads and writes, and keeps it open until
    // simOsReleaseHeld. Returns null when the file cannot be opened.
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void simOsReleaseHeld(void* held) {
    if (held)
        CloseHandle(static_cast<HANDLE>(held));
}

uint32_t simOsAnsiCodePage() {
    // Returns the system's ANSI code page as GetACP reports it.
    return GetACP();
}

const void* simOsReadOnlyView(const std::string& path, size_t length) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The file and mapping handles are closed at once; the view keeps the mapping alive until
    // UnmapViewOfFile. A length of 0 maps the whole file.
    CloseHandle(file);
    if (!mapping)
        return nullptr;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, length);
    CloseHandle(mapping);
    return view;
}

void simOsCloseView(const void* view, size_t length) {
    (void)length;
    // length is not needed on Windows; the view is unmapped by its address alone.
    UnmapViewOfFile(view);
}

#endif
