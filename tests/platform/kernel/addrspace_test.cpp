// Board addresses and their host places, both ways, for each segment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kernel/addrspace.h"

TEST(AddrSpace, BoardToHostPerSegment)
{
    struct Case { u32 board; uintptr_t host; };
    const Case cases[] = {
        {0x80000000u, 0x00000000u}, {0x80400000u, 0x00400000u}, {0x84000000u, 0x04000000u},
        {0x9fffffffu, 0x1fffffffu}, // end of KSEG0
        {0xa4000123u, 0x04000123u}, // KSEG1: uncached alias of the same RAM
        {0xd0000000u, 0x50000000u}, {0xdffff000u, 0x5ffff000u}, {0xe0001000u, 0x60001000u},
        {0xf0000000u, 0x70000000u}, {0xfffcc000u, 0x7ffcc000u},
        {0x00400000u, 0}, // user addresses have no host place
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.board);
        EXPECT_EQ(c.host, (uintptr_t)kx_board_to_host(c.board));
    }
}

TEST(AddrSpace, HostToBoardPerSegment)
{
    struct Case { uintptr_t host; u32 board; };
    const Case cases[] = {
        {0x00400000u, 0x80400000u}, {0x04000000u, 0x84000000u}, {0x1fffffffu, 0x9fffffffu},
        {0x20000000u, 0},           // beyond KSEG0's reach
        {0x40000000u, 0},           // below the vmalloc range
        {0x50000000u, 0xd0000000u}, {0x6abcd000u, 0xeabcd000u}, {0x7ffccfffu, 0xfffccfffu},
        {0x7ffcd000u, 0},           // VMALLOC_END itself is outside
        {0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.host);
        EXPECT_EQ(c.board, kx_host_to_board((const void *)c.host));
    }
#ifndef KX_MIPS
    // A host heap pointer above 4 GiB has no board address.
    void *heap = malloc(16);
    if ((uintptr_t)heap > 0xffffffffu) {
        EXPECT_EQ(0u, kx_host_to_board(heap));
    }
    free(heap);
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
    EXPECT_EQ(0x04001000u, __pa((const void *)0x04001000u));
    EXPECT_EQ((void *)0x04001000u, __va(0x04001000u));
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
