#include "module/hooks.h"

#include "catalogue/display_names.h"
#include "core/game_addresses.h"
#include "core/host_contract.h"
#include "core/selection_state.h"
#include "module/selection.h"

// Every body saves the flags and ebp, eax, ebx, ecx, edx, esi, edi, aligns
// the stack to 16 bytes and clears the direction flag for the C++ code it
// calls (the game promises neither), and restores all of it afterwards.
// One instruction a line, its encoding beside it (tests/dll/check_dll.py
// pins these bytes in the DLL; imm32 and rel32 are filled by the linker).
#if QD_ARCH_X86_32

// clang-format off
#define QD_HOOK_PREAMBLE                                        \
    "push %%ebx\n\t"        /* 53 */                            \
    "push %%esi\n\t"        /* 56 */                            \
    "push %%edi\n\t"        /* 57 */
#define QD_HOOK_SAVE                                            \
    "pushfl\n\t"            /* 9C */                            \
    "push %%ebp\n\t"        /* 55 */                            \
    "push %%eax\n\t"        /* 50 */                            \
    "push %%ebx\n\t"        /* 53 */                            \
    "push %%ecx\n\t"        /* 51 */                            \
    "push %%edx\n\t"        /* 52 */                            \
    "push %%esi\n\t"        /* 56 */                            \
    "push %%edi\n\t"        /* 57 */                            \
    "movl %%esp, %%ebp\n\t" /* 89 E5: the saved frame */       \
    "andl $-16, %%esp\n\t"  /* 83 E4 F0 */                      \
    "cld\n\t"               /* FC */
#define QD_HOOK_RESTORE                                         \
    "movl %%ebp, %%esp\n\t" /* 89 EC */                         \
    "pop %%edi\n\t"         /* 5F */                            \
    "pop %%esi\n\t"         /* 5E */                            \
    "pop %%edx\n\t"         /* 5A */                            \
    "pop %%ecx\n\t"         /* 59 */                            \
    "pop %%ebx\n\t"         /* 5B */                            \
    "pop %%eax\n\t"         /* 58 */                            \
    "pop %%ebp\n\t"         /* 5D */                            \
    "popfl\n\t"             /* 9D */

extern "C" __attribute__((naked, used)) void BallLoadHook() {
    asm volatile(
        QD_HOOK_PREAMBLE
        "movl %%eax, %[selected]\n\t"  // A3 imm32    entry: eax = the game's ball number
        QD_HOOK_SAVE
        "call %P[choose]\n\t"          // E8 rel32
        QD_HOOK_RESTORE
        "movl %[selected], %%eax\n\t"  // A1 imm32    mov does not touch the flags just restored
        "ret\n\t"                      // C3
        :
        : [selected] "m"(SelectedBall), [choose] "i"(&ChooseBall));
}

extern "C" __attribute__((naked, used)) void SelectionHook() {
    asm volatile(
        QD_HOOK_PREAMBLE
        "movl %%ebp, %[selected]\n\t"  // 89 2D imm32 entry: ebp = the selected ball
        QD_HOOK_SAVE
        "call %P[store]\n\t"           // E8 rel32
        QD_HOOK_RESTORE
        "ret\n\t"                      // C3
        :
        : [selected] "m"(SelectedBall), [store] "i"(&StoreSelection));
}

extern "C" __attribute__((naked, used)) void BallTableHook() {
    asm volatile(
        QD_HOOK_PREAMBLE
        QD_HOOK_SAVE
        "subl $12, %%esp\n\t"          // 83 EC 0C    afsReadBalls(eax), cdecl, the stack aligned at the call
        "push %%eax\n\t"               // 50
        "call %P[names]\n\t"           // E8 rel32
        QD_HOOK_RESTORE
        "movb $1, 0x3C(%%esi)\n\t"     // C6 46 3C 01 the game's own 7 bytes at the call point
        "movl 0x34(%%esi), %%esi\n\t"  // 8B 76 34
        "ret\n\t"                      // C3
        :
        : [names] "i"(&afsReadBalls));
}
// clang-format on

#else

extern "C" const uint8_t BallLoadHook[4] = {0x53, 0x56, 0x57, 0xCC};
extern "C" const uint8_t SelectionHook[4] = {0x53, 0x56, 0x57, 0xCC};
extern "C" const uint8_t BallTableHook[4] = {0x53, 0x56, 0x57, 0xCC};

#endif

namespace {

void* hookAddress(const void* hook) {
    return const_cast<void*>(hook);
}

}  // namespace

void installBallLoadHook() {
    HookCallPoint(VersionAddresses.ballLoadCallPoint[GameVersion],
                  hookAddress(reinterpret_cast<const void*>(&BallLoadHook)), HookEntryOffset, 13, 0);
}

void installSelectionHooks() {
    HookCallPoint(VersionAddresses.selectionCallPoint[GameVersion],
                  hookAddress(reinterpret_cast<const void*>(&SelectionHook)), HookEntryOffset, 0, 1);
    HookCallPoint(CurrentBallTableCallPoint, hookAddress(reinterpret_cast<const void*>(&BallTableHook)),
                  HookEntryOffset, 2, 0);
}
