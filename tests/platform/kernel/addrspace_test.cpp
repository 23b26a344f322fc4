// Board addresses and their host places, both ways, for each segment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kernel/addrspace.h"

// Host places as offsets from the build's bases: physical memory from KX_HOST_BASE, the mapped
// segments from their own place (mips: bit 31 flipped, so the segment identity holds).
static uintptr_t phys_place(u32 phys) { return KX_HOST_BASE + phys; }

TEST(AddrSpace, BoardToHostPerSegment)
{
    struct Case { u32 board; uintptr_t host; };
    const Case cases[] = {
        {0x80000000u, phys_place(0)}, {0x80400000u, phys_place(0x00400000u)},
        {0x84000000u, phys_place(0x04000000u)},
        {0x9fffffffu, phys_place(0x1fffffffu)}, // end of KSEG0
        {0xa4000123u, phys_place(0x04000123u)}, // KSEG1: uncached alias of the same RAM
        {0xd0000000u, kx_mapped_host(0xd0000000u)}, {0xfffcc000u, kx_mapped_host(0xfffcc000u)},
        {0x00400000u, 0}, // user addresses have no host place
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.board);
        EXPECT_EQ(c.host, (uintptr_t)kx_board_to_host(c.board));
    }
#ifdef KX_MIPS
    // The emulator maps nothing from 0x80000000 up: the mapped segments sit with bit 31 flipped.
    EXPECT_EQ(0x50000000u, kx_mapped_host(0xd0000000u));
    EXPECT_EQ(0x60001000u, kx_mapped_host(0xe0001000u));
    EXPECT_EQ(0x7ffcc000u, kx_mapped_host(0xfffcc000u));
#else
    // Host tools keep their own memory in the first 4 GiB (one at 0x58000000): nothing of the
    // board sits there, and the low 32 bits of a host place are the board's physical or mapped
    // address.
    for (u32 board : {0x80000000u, 0x9fffffffu, 0xd0000000u, 0xfffcc000u}) {
        uintptr_t h = (uintptr_t)kx_board_to_host(board);
        EXPECT_GT(h, 0xffffffffull) << std::hex << board;
        EXPECT_EQ(board < KSEG2 ? CPHYSADDR(board) : board, (u32)h) << std::hex << board;
    }
#endif
}

TEST(AddrSpace, HostToBoardPerSegment)
{
    struct Case { uintptr_t host; u32 board; };
    const Case cases[] = {
        {phys_place(0x00400000u), 0x80400000u}, {phys_place(0x04000000u), 0x84000000u},
        {phys_place(0x1fffffffu), 0x9fffffffu},
        {phys_place(0x20000000u), 0},          // beyond KSEG0's reach
        {kx_mapped_host(0xc0000000u), 0},      // below the vmalloc range
        {kx_mapped_host(0xd0000000u), 0xd0000000u}, {kx_mapped_host(0xeabcd000u), 0xeabcd000u},
        {kx_mapped_host(0xfffccfffu), 0xfffccfffu},
        {kx_mapped_host(0xfffcd000u), 0},      // VMALLOC_END itself is outside
        {0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.host);
        EXPECT_EQ(c.board, kx_host_to_board((const void *)c.host));
    }
#ifndef KX_MIPS
    // A host heap pointer has no board address, nor does a low host address.
    void *heap = malloc(16);
    EXPECT_EQ(0u, kx_host_to_board(heap));
    free(heap);
    EXPECT_EQ(0u, kx_host_to_board((const void *)0x04000000u));
    EXPECT_EQ(0u, kx_host_to_board((const void *)0x58000000u));
#endif
}

TEST(AddrSpace, SegmentMacrosOnBoardAddresses)
{
    EXPECT_EQ(0x1e000000u, CPHYSADDR(0xbe000000u));
    EXPECT_EQ(0x1e000000u, PHYSADDR(0x9e000000u));
    EXPECT_EQ(0xbe000000u, CKSEG1ADDR(0x1e000000u));
    EXPECT_EQ(0xbe000000u, KSEG1ADDR(0x9e000000u));
    EXPECT_EQ(0x9e000000u, CKSEG0ADDR(0xbe000000u));
    EXPECT_EQ(0x84000000u, KSEG0ADDR(0x04000000u));
    EXPECT_EQ(0x04001000u, __pa(0x84001000u));
    EXPECT_EQ(0x04001000u, __pa((const void *)phys_place(0x04001000u)));
    EXPECT_EQ((void *)phys_place(0x04001000u), __va(0x04001000u));
    EXPECT_EQ(0x04000010u, virt_to_phys(phys_to_virt(0x04000010u)));
}

#ifdef KX_MIPS
static int in_kernel_text() { return 1; }

TEST(AddrSpace, ProgramTextIsInTheKernelSegment)
{
    // The program's own code is KSEG0 on the board: the segment 26-bit jumps of the kernel reach.
    u32 board = kx_host_to_board((const void *)&in_kernel_text);
    EXPECT_EQ(0x8u, board >> 28);
    EXPECT_EQ((const void *)&in_kernel_text, kx_board_to_host(board));
}
#endif
