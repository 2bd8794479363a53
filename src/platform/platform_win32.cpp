// The platform seam on Windows: the Win32 calls of the DLL.
#include "platform/platform.h"

#if QD_OS_WINDOWS

#include <stdio.h>
#include <string.h>
#include <windows.h>

// The W calls receive char16_t text by reinterpreting the pointer, which holds only while wchar_t
// is 16 bits wide; the assert stops any build where it is not.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

namespace {
const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
}  // namespace

namespace {

// Opens only a file that already exists, for reading; `sharing` decides which other opens of the
// file may coexist. A failure maps INVALID_HANDLE_VALUE to PLATFORM_INVALID_HANDLE, so callers
// test one value on every platform.
PlatformHandle openForReading(const char16_t* path, DWORD sharing) {
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? PLATFORM_INVALID_HANDLE : (PlatformHandle)h;
}

}  // namespace

// Other readers may open the file meanwhile; an open for writing is refused while this handle
// lives.
PlatformHandle platformOpenRead(const char16_t* path) {
    return openForReading(path, FILE_SHARE_READ);
}

// Also lets other handles write the file while this one reads it.
PlatformHandle platformOpenShared(const char16_t* path) {
    return openForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

bool platformFileSize(PlatformHandle file, uint32_t* size) {
    // With no high-part pointer only the low 32 bits come back, and INVALID_FILE_SIZE is also a
    // possible size, so only GetLastError tells a real failure from such a size.
    DWORD s = GetFileSize((HANDLE)file, nullptr);
    if (s == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    *size = s;
    return true;
}

bool platformReadFile(PlatformHandle file, void* buffer, uint32_t length, uint32_t* got) {
    DWORD n = 0;
    // `got` is set even when ReadFile fails; a success with fewer bytes than `length` is left for
    // the caller to judge.
    BOOL ok = ReadFile((HANDLE)file, buffer, length, &n, nullptr);
    *got = n;
    return ok != 0;
}

void platformCloseHandle(PlatformHandle handle) {
    // Callers may close a handle whose open failed without testing it first.
    if (handle != PLATFORM_INVALID_HANDLE)
        CloseHandle((HANDLE)handle);
}

// Any attributes count, so a directory exists as well.
bool platformPathExists(const char16_t* path) {
    return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

// `protection` is a Win32 PAGE_ value; `previous` may be null and is not written on failure.
bool platformProtect(uintptr_t address, size_t length, uint32_t protection, uint32_t* previous) {
    DWORD old = 0;
    if (!VirtualProtect((void*)address, length, protection, &old))
        return false;
    if (previous)
        *previous = old;
    return true;
}

// The target is made writable and executable only for the copy, then gets its previous protection
// back; the result of that restore is not checked, so true means the bytes were written.
bool platformPatch(uintptr_t target, const void* bytes, size_t width) {
    DWORD previous = 0;
    if (!VirtualProtect((void*)target, width, PAGE_EXECUTE_READWRITE, &previous))
        return false;
    memcpy((void*)target, bytes, width);
    DWORD ignored = 0;
    VirtualProtect((void*)target, width, previous, &ignored);
    return true;
}

void* platformHeapAlloc(size_t bytes) {
    // The block comes back zero-filled, and a request of 0 bytes asks for 1.
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void platformHeapFree(void* block) {
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

bool platformCreatePipe(uint32_t suggestedSize, PlatformHandle* readEnd, PlatformHandle* writeEnd) {
    HANDLE r = nullptr, w = nullptr;
    // The size is only a suggestion to the system, and the null attributes leave both ends
    // uninheritable.
    if (!CreatePipe(&r, &w, nullptr, suggestedSize))
        return false;
    // A write that does not fit the pipe's buffer fails at once instead of
    // waiting for a reader that only comes after the callback has returned.
    // A pipe that cannot be set so could block the game's thread for ever.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    // Only the write end becomes non-blocking; on failure both ends are closed so none leaks.
    if (!SetNamedPipeHandleState(w, &mode, nullptr, nullptr)) {
        CloseHandle(r);
        CloseHandle(w);
        return false;
    }
    *readEnd = (PlatformHandle)r;
    *writeEnd = (PlatformHandle)w;
    return true;
}

bool platformWriteAll(PlatformHandle handle, const void* bytes, uint32_t length) {
    DWORD written = 0;
    // A partial write of a non-blocking pipe counts as a failure; the rest is not retried.
    if (!WriteFile((HANDLE)handle, bytes, length, &written, nullptr))
        return false;
    return written == length;
}

// The address may point anywhere inside a module; no reference is taken, so the handle needs no
// release and lasts only while that module stays loaded.
PlatformModule platformModuleFromAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)address, &module)) {
        return nullptr;
    }
    return (PlatformModule)module;
}

void platformLoadResource(PlatformModule module, const char16_t* type, uint32_t id, const void** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    HRSRC info = FindResourceW((HMODULE)module, MAKEINTRESOURCEW(id), wide(type));
    *size = SizeofResource((HMODULE)module, info);
    HGLOBAL loaded = info ? LoadResource((HMODULE)module, info) : nullptr;
    *data = loaded ? LockResource(loaded) : nullptr;
}

void* platformFindModuleExport(const char16_t* moduleName, const char* exportName) {
    // Finds only a module already loaded, without loading it or taking a reference.
    HMODULE module = GetModuleHandleW(wide(moduleName));
    if (!module)
        return nullptr;
    return (void*)GetProcAddress(module, exportName);
}

void platformConsoleWrite(const char* text) {
    // Flushed after each write, so the text shows at once even when stdout is buffered.
    fputs(text, stdout);
    fflush(stdout);
}

// A spin lock that yields while it waits, made of calls Windows XP has (it
// has no SRW locks): the module holds its locks only while it builds or
// serves one file.
void platformLock(PlatformLock* lock) {
    // The word is null when free and 1 when held; the exchange succeeds only from null. The lock
    // does not nest: a holder that locks again spins for ever.
    while (InterlockedCompareExchangePointer(&lock->word, reinterpret_cast<void*>(1), nullptr) != nullptr)
        SwitchToThread();
}

void platformUnlock(PlatformLock* lock) {
    // The interlocked exchange is a full barrier, so what the holder wrote is visible to the next
    // thread that takes the lock.
    InterlockedExchangePointer(&lock->word, nullptr);
}

#endif
