/* The simulated game's memory on Windows: uninitialised data that the linker
   script of cmake/windows_tier.cmake places first in the program's image,
   from 0x00401000 to 0x01A01000, over every address of both game builds. */
    .section .game,"bw"
    .globl _SimGameImage
_SimGameImage:
    .space 0x01600000
