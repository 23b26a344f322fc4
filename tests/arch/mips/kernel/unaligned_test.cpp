// The address-error handler on simulated memory: a user-mode build takes no real exceptions, so
// each case builds the exception frame and calls do_ade as the exception vector would.
#include <gtest/gtest.h>

#include <cstring>

#include "arch/mips/kernel/unaligned.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/mips_fault.h"
#include "platform/kernel/time.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u32 kText = 0x80010000u; // kernel text of the simulated space
constexpr u32 kData = 0x80020000u;
constexpr u32 kUserText = 0x00400000u;
constexpr u32 kUserData = 0x10000000u;
constexpr u32 kStatusKernel = 0x00000000u;
constexpr u32 kStatusUser = 0x00000010u;

u32 insn_i(u32 op, u32 rs, u32 rt, s16 imm) { return op << 26 | rs << 21 | rt << 16 | (u16)imm; }
constexpr u32 kLw = 0x23, kLh = 0x21, kLhu = 0x25, kSh = 0x29, kSw = 0x2b;
constexpr u32 kJrRa = 31u << 21 | 8u;

struct AdeTest : ::testing::Test {
    u32 text[4] = {};
    u32 utext[4] = {};
    u8 data[16] = {};
    u8 udata[16] = {};
    pt_regs regs = {};

    void SetUp() override
    {
        log_reset();
        kx_sim_unmap_all();
        kx_sim_map(kText, text, sizeof(text));
        kx_sim_map(kData, data, sizeof(data));
        kx_sim_map(kUserText, utext, sizeof(utext));
        kx_sim_map(kUserData, udata, sizeof(udata));
        for (int i = 0; i < 16; i++)
            data[i] = udata[i] = (u8)(0xf1 + i);
        memset(&kx_fault_log, 0, sizeof(kx_fault_log));
        set_thread_fixade(false);
    }

    // A fault of `insn` at pc (in a delay slot when bd) on `addr`.
    void fault(u32 status, u32 pc, u32 addr, unsigned code = 4, bool bd = false)
    {
        regs.cp0_status = status;
        regs.cp0_epc = pc;
        regs.cp0_badvaddr = addr;
        regs.cp0_cause = code << 2 | (bd ? 0x80000000u : 0);
        do_ade(&regs);
    }
};

TEST_F(AdeTest, AlignedTopAddressesGoToThePageFaultHandler)
{
    // A user load from 0xe0001000 ends in SIGSEGV for it, not SIGBUS, and is no alignment fault.
    utext[0] = insn_i(kLw, 4, 2, 0);
    fault(kStatusUser, kUserText, 0xe0001000u, 4);
    EXPECT_EQ(kx_fault_log.page_faults, 1);
    EXPECT_EQ(kx_fault_log.pf_write, 0u);
    EXPECT_EQ(kx_fault_log.pf_address, 0xe0001000u);
    EXPECT_EQ(kx_fault_log.signal, KX_SIGSEGV);
    EXPECT_EQ(kx_fault_log.signal_addr, 0xe0001000u);
    EXPECT_EQ(kx_fault_log.alignment_faults, 0u);

    // A store carries write = 1; kernel mode is handed over too, without any warning.
    fault(kStatusKernel, kText, 0xfffc0000u, 5);
    EXPECT_EQ(kx_fault_log.page_faults, 2);
    EXPECT_EQ(kx_fault_log.pf_write, 1u);
    EXPECT_FALSE(log_contains("unaligned data access"));
}

TEST_F(AdeTest, MisalignedOrLowAddressesTakeTheAlignmentPath)
{
    const u32 addrs[] = {0xe0001002u, 0xdffffffcu, 0xc0000000u};
    for (u32 addr : addrs) {
        fault(kStatusUser, kUserText, addr);
        EXPECT_EQ(kx_fault_log.page_faults, 0) << std::hex << addr;
    }
    // Without the fix-address-error flag user mode gets SIGBUS.
    EXPECT_EQ(kx_fault_log.signal, KX_SIGBUS);
    EXPECT_EQ(kx_fault_log.alignment_faults, 3u);
}

TEST_F(AdeTest, KernelLoadsAndStoresAreEmulatedWithAWarning)
{
    struct {
        u32 op;
        u32 off;
        u32 before;
        u32 want; // register after a load, or the first stored word read back
    } cases[] = {
        {kLw, 1, 0, 0xf5f4f3f2u},
        {kLh, 3, 0, 0xfffff5f4u},
        {kLhu, 3, 0, 0x0000f5f4u},
        {kSw, 1, 0x11223344u, 0x11223344u},
        {kSh, 5, 0xaabbccddu, 0x0000ccddu},
    };
    for (auto &c : cases) {
        SetUp();
        unaligned_warn_credit = UNALIGNED_WARN_CREDIT_MAX;
        text[0] = insn_i(c.op, 4, 2, 0);
        regs = {};
        regs.regs[2] = c.before;
        regs.regs[4] = kData + c.off;
        bool store = c.op == kSw || c.op == kSh;
        fault(kStatusKernel, kText, kData + c.off, store ? 5 : 4);
        EXPECT_EQ(regs.cp0_epc, kText + 4);
        if (store) {
            u32 got = 0;
            memcpy(&got, data + c.off, c.op == kSw ? 4 : 2);
            EXPECT_EQ(got, c.want) << c.op;
            EXPECT_EQ(data[c.off - 1], (u8)(0xf1 + c.off - 1)); // neighbours untouched
        } else {
            EXPECT_EQ(regs.regs[2], c.want) << c.op;
        }
        EXPECT_EQ(kx_fault_log.signal, 0);
        char want[64];
        snprintf(want, sizeof(want), "unaligned data access %x at ", kData + c.off);
        EXPECT_TRUE(log_contains(want)) << log_text();
        EXPECT_EQ(log_records()[0].level, LOGLEVEL_WARNING);
    }
}

TEST_F(AdeTest, DelaySlotWarnsWithTheSlotPcAndFollowsTheBranch)
{
    text[0] = kJrRa;
    text[1] = insn_i(kLw, 4, 2, 0);
    regs.regs[31] = 0x80001234u;
    fault(kStatusKernel, kText, kData + 2, 4, true);
    char want[64];
    snprintf(want, sizeof(want), "unaligned data access %x at ", kData + 2);
    ASSERT_TRUE(log_contains(want)) << log_text();
    std::string line = log_text();
    // %p and %pS both name the instruction after the branch.
    EXPECT_NE(line.find("80010004 0x80010004\n"), std::string::npos) << line;
    EXPECT_EQ(regs.regs[2], 0xf6f5f4f3u);
    EXPECT_EQ(regs.cp0_epc, 0x80001234u);
}

TEST_F(AdeTest, UserAccessWithFixadeIsEmulatedSilently)
{
    set_thread_fixade(true);
    utext[0] = insn_i(kLw, 4, 2, 0);
    fault(kStatusUser, kUserText, kUserData + 1);
    EXPECT_EQ(regs.regs[2], 0xf5f4f3f2u);
    EXPECT_EQ(regs.cp0_epc, kUserText + 4);
    EXPECT_EQ(kx_fault_log.signal, 0);
    EXPECT_FALSE(log_contains("unaligned data access"));

    // A user access to a kernel address fails in the emulation: SIGSEGV, the pc unchanged.
    fault(kStatusUser, kUserText, kData + 1);
    EXPECT_EQ(kx_fault_log.signal, KX_SIGSEGV);
    EXPECT_EQ(regs.cp0_epc, kUserText);
}

TEST_F(AdeTest, LimiterSuppressesWarningsButEveryAccessIsEmulated)
{
    text[0] = insn_i(kLw, 4, 2, 0);
    // A full credit pays for ten warnings in a burst; the rest of the burst is silent.
    for (int i = 0; i < 12; i++) {
        regs.regs[2] = 0;
        fault(kStatusKernel, kText, kData + 1);
        EXPECT_EQ(regs.regs[2], 0xf5f4f3f2u) << i;
    }
    EXPECT_EQ(log_count("unaligned data access"), 10);
    // 500 ticks later one more goes through.
    kx_clock_advance_jiffies(500);
    fault(kStatusKernel, kText, kData + 1);
    fault(kStatusKernel, kText, kData + 1);
    EXPECT_EQ(log_count("unaligned data access"), 11);
    EXPECT_LE(unaligned_warn_credit, UNALIGNED_WARN_CREDIT_MAX);
}

TEST_F(AdeTest, KernelInstructionFetchFaultDies)
{
    EXPECT_DEATH(fault(kStatusKernel, kText + 1, kText + 1), "Kernel unaligned instruction access");
}

TEST_F(AdeTest, KernelEmulationFailureWarnsFirstThenDies)
{
    text[0] = insn_i(kLw, 4, 2, 0);
    // Nothing is mapped at the fault address: the warning, then the oops of the emulation.
    EXPECT_DEATH(fault(kStatusKernel, kText, 0x80700001u),
                 "unaligned data access 80700001(.|\n)*Unhandled kernel unaligned access");
}

} // namespace
