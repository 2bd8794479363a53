/*
 * Holds the per-build address table, indexed by the column that selectVersionRow stores in
 * GameVersion, and the patch helper that logs a refused write with its address in hexadecimal.
 */
#include "core/game_addresses.h"

#include "core/log.h"
#include "platform/platform.h"

const VersionAddressTable VersionAddresses = {
    {0x0119C5F1, 0x01214571},  // ballLoadCallPoint
    {0x010F32C0, 0x0116A0E0},  // ballListIdSite
    {0x0051DF03, 0x00529073},  // selectionCallPoint
    {0x010F2DEF, 0x01169C3F},  // ballListSizeSite
    {0x01530374, 0x015B629C},  // previewIdSite
    {0x01932678, 0x019BCFF0},  // selectionRecordPointer
    {0x00431553, 0x00430B23},  // ballTableCallPoint
};

const uint8_t SupportedGameVersions[SupportedBuildCount] = {0, 1};

int32_t GameVersion = -1;
uint32_t CurrentBallTableCallPoint = 0;

void selectVersionRow(int32_t version) {
    GameVersion = version;
    // The version indexes the table directly, so only 0 or 1 are valid.
    CurrentBallTableCallPoint = VersionAddresses.ballTableCallPoint[version];
}

namespace {

// "0x" and eight hexadecimal digits, for the log.
void hexText(uint32_t value, char16_t (&out)[11]) {
    static const char16_t Digits[] = u"0123456789ABCDEF";
    out[0] = u'0';
    out[1] = u'x';
    for (int i = 0; i < 8; ++i)
        out[2 + i] = Digits[(value >> (28 - 4 * i)) & 0xF];
    out[10] = 0;
}

}  // namespace

bool patchGame(uint32_t target, const void* bytes, uint32_t width, DeferredLog* later) {
    if (platformPatch(target, bytes, width))
        return true;
    char16_t address[11];
    hexText(target, address);
    // logLaterCopy copies the address, since this local array ends with the call while the line
    // may be written after the lock is released.
    logLaterCopy(later, u"Patch at %s skipped: the memory cannot be made writable", address);
    return false;
}
