// The address-error vector: the frame it builds from the processor's registers and, in the mips
// build, real unaligned loads and stores that the emulator refuses and do_ade then carries out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arch/mips/kernel/unaligned.h"
#include "platform/kernel/mips_fault.h"
#include "platform/kernel/mips_traps.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u32 LW_T0 = 0x8c880001;   // lw t0, 1(a0)
constexpr u32 SW_T0 = 0xac880001;   // sw t0, 1(a0)
constexpr u32 JR_RA = 0x03e00008;   // jr ra
constexpr u32 BEQ = 0x10a00003;     // beq a1, zero, +3
constexpr u32 BGEZAL = 0x04910002;  // bgezal a0, +2
constexpr u32 ADDU = 0x00851021;    // addu v0, a0, a1

} // namespace

TEST(AdeVector, FrameTakesTheAccessKindAndTheDelaySlotFromTheCode)
{
    struct Case {
        const char *what;
        u32 at_pc, after;
        unsigned code;
        bool bd;
    };
    const Case cases[] = {
        {"load", LW_T0, ADDU, EXCCODE_ADEL, false},
        {"store", SW_T0, ADDU, EXCCODE_ADES, false},
        {"load in a jump's delay slot", JR_RA, LW_T0, EXCCODE_ADEL, true},
        {"store in a branch's delay slot", BEQ, SW_T0, EXCCODE_ADES, true},
        {"store after a linking branch", BGEZAL, SW_T0, EXCCODE_ADES, true},
    };
    u32 gregs[32];
    for (u32 i = 0; i < 32; i++)
        gregs[i] = 0x100 + i;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct pt_regs regs;
        kx_ade_frame(&regs, gregs, 7, 8, 0x00400100, 0x00500003, c.at_pc, c.after);
        EXPECT_EQ(c.code, exception_code(&regs));
        EXPECT_EQ(c.bd, delay_slot(&regs));
        EXPECT_FALSE(user_mode(&regs)); // module code runs in kernel mode
        EXPECT_EQ(0x00400100u, regs.cp0_epc);
        EXPECT_EQ(0x00500003u, regs.cp0_badvaddr);
        EXPECT_EQ(0u, regs.regs[0]);
        EXPECT_EQ(0x11fu, regs.regs[31]);
        EXPECT_EQ(7u, regs.hi);
        EXPECT_EQ(8u, regs.lo);
    }
}

TEST(AdeVector, BranchStepsOfTheDelaySlot)
{
    // The exception pc moves to where the branch goes, for the forms module code uses.
    struct Case {
        const char *what;
        u32 insn;
        u32 a0;
        u32 want_pc;
        u32 want_ra;
    };
    const u32 epc = 0x80001000u;
    const Case cases[] = {
        {"jalr", 0x0080f809, 0x80002000u, 0x80002000u, epc + 8}, // jalr a0
        {"blez taken", 0x18800004, 0, epc + 4 + 16, 0},
        {"bgtz not taken", 0x1c800004, 0, epc + 8, 0},
        {"bltz taken", 0x04800004, 0xffffffffu, epc + 4 + 16, 0},
        {"bgezal links", BGEZAL, 1, epc + 4 + 8, epc + 8},
        {"beql: its slot ran, so it was taken", 0x50800004, 0, epc + 4 + 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        u32 code[2] = {c.insn, LW_T0};
        kx_sim_unmap_all();
        ASSERT_EQ(0, kx_sim_map(epc, code, sizeof(code)));
        struct pt_regs regs = {};
        regs.cp0_epc = epc;
        regs.cp0_cause = CAUSEF_BD;
        regs.regs[4] = c.a0;
        ASSERT_EQ(0, compute_return_epc(&regs));
        EXPECT_EQ(c.want_pc, regs.cp0_epc);
        EXPECT_EQ(c.want_ra, regs.regs[31]);
    }
    kx_sim_unmap_all();
}

#ifdef KX_MIPS
namespace {

// The credit refills by elapsed ticks: a fresh program has the full credit for the first warnings.
struct Trapped : testing::Test {
    void SetUp() override
    {
        log_reset();
        unaligned_warn_credit = UNALIGNED_WARN_CREDIT_MAX;
        trap_init();
    }
};

} // namespace

TEST_F(Trapped, UnalignedLoadsAndStoresGoOnWithTheEmulatedResult)
{
    alignas(4) static unsigned char buf[16] = {0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0x80, 0xff};
    const unsigned before = kx_ade_traps;
    const int mark = kx_sim_mark();
    u32 word, half;
    s32 signed_half;
    __asm__ volatile("lw %0, 1(%1)" : "=r"(word) : "r"(buf));
    __asm__ volatile("sw %0, 5(%1)" : : "r"(0xa1b2c3d4u), "r"(buf) : "memory");
    __asm__ volatile("lhu %0, 9(%1)" : "=r"(half) : "r"(buf));
    __asm__ volatile("lh %0, 9(%1)" : "=r"(signed_half) : "r"(buf));
    EXPECT_EQ(0x44332211u, word);
    EXPECT_EQ(0xd4, buf[5]);
    EXPECT_EQ(0xa1, buf[8]);
    EXPECT_EQ(0xff80u, half);
    EXPECT_EQ(-128, signed_half);
    EXPECT_EQ(before + 4, kx_ade_traps);
    EXPECT_EQ(mark, kx_sim_mark()); // the vector left the simulated space as it was
    EXPECT_EQ(4, log_count("unaligned data access "));
}

TEST_F(Trapped, LoadInAJumpsDelaySlotReturnsThroughTheJump)
{
    alignas(4) static unsigned char buf[8] = {0, 0x78, 0x56, 0x34, 0x12};
    u32 word = 0;
    // bal to a jr whose delay slot loads: the jump still returns to the instruction after bal.
    __asm__ volatile(".set push\n.set noreorder\n"
                     "bal 1f\n nop\n b 2f\n nop\n"
                     "1: jr $31\n lw %0, 1(%1)\n"
                     "2:\n.set pop"
                     : "+r"(word)
                     : "r"(buf)
                     : "$31");
    EXPECT_EQ(0x12345678u, word);
    // The warning names the instruction after the jump, where the access was.
    const std::string text = log_text();
    const size_t at = text.find(" at ", text.find("unaligned data access "));
    ASSERT_NE(std::string::npos, at) << text;
    const u32 pc = (u32)strtoul(text.c_str() + at + 4, nullptr, 16);
    EXPECT_EQ(JR_RA, *(const u32 *)(uintptr_t)(pc - 4)) << text;
    EXPECT_EQ(LW_T0 & 0xfc00ffffu, *(const u32 *)(uintptr_t)pc & 0xfc00ffffu) << text; // lw ?, 1(?)
}
#else
TEST(AdeVector, TheHostBuildSaysWhyThereIsNone)
{
    log_reset();
    trap_init();
    EXPECT_TRUE(log_contains("the host build takes no unaligned-access exceptions")) << log_text();
}
#endif
