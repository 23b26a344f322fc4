// The stack unwinder on machine code the compiler made (a test module's functions, loaded into
// module memory in both builds), on the odd words no compiler makes, and the trace printer with
// its stack search. In the mips build, real nested calls of the kernel and of a module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arch/mips/kernel/unwind.h"
#include "kx_module_objects.h"
#include "platform/boot/start.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/kstack.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/uaccess.h"
#include "tests/support/log_capture.h"

extern "C" __attribute__((noinline)) int kx_unwind_probe(int *p)
{
    dump_stack();
    __asm__ volatile("" ::: "memory");
    return p[0] == -1;
}
EXPORT_SYMBOL(kx_unwind_probe);

extern "C" __attribute__((noinline)) int kx_unwind_probe2(int v) { return v + 1; }
EXPORT_SYMBOL(kx_unwind_probe2);

namespace {

#define MOVE_RA_ZERO 0x0000f821u
#define ERET 0x42000018u
#define JR_RA 0x03e00008u
#define NOP 0u
#define ADDIU_SP(imm) (0x27bd0000u | ((u32)(imm)&0xffffu))
#define ADDIU_SP_A0(imm) (0x249d0000u | ((u32)(imm)&0xffffu)) // addiu sp, a0, imm
#define SW_RA(off) (0xafbf0000u | ((u32)(off)&0xffffu))

#ifndef KX_MIPS
int no_entry(struct module *, u32, bool) { return 0; }
#endif

// A value as code leaves it in memory (see kx_mod_addr): the board address in the host build,
// the address the CPU uses in the mips build.
u32 held(u32 board) { return kx_mod_addr(kx_board_to_host(board)); }

void put(u32 board, u32 word) { memcpy(kx_board_to_host(board), &word, 4); }

class Unwind : public testing::Test {
protected:
    void SetUp() override
    {
#ifndef KX_MIPS
        kx_module_set_entry_hook(no_entry);
#endif
        std::string path = std::string(KX_MODOBJ_DIR) + "/kxframes.ko";
        std::vector<char> img;
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, f) << path;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            img.insert(img.end(), buf, buf + n);
        fclose(f);
        ASSERT_EQ(0, kx_load_module(img.data(), img.size(), "kxframes.ko", nullptr, nullptr));
        // An 8 KiB stack of board memory, aligned as the kernel's stacks are, with marker words.
        stack = (u32)__get_free_pages(GFP_KERNEL, 1);
        ASSERT_NE(0u, stack);
        ASSERT_EQ(0u, stack & (UNWIND_STACK_SIZE - 1));
        for (u32 i = 0; i < UNWIND_STACK_SIZE / 4; i++)
            put(stack + 4 * i, held(marker(stack + 4 * i)));
        code = (u32)__get_free_pages(GFP_KERNEL, 1);
        ASSERT_NE(0u, code);
        memset(kx_board_to_host(code), 0, 2 * PAGE_SIZE);
        log_reset();
    }
    void TearDown() override
    {
        free_pages(stack, 1);
        free_pages(code, 1);
        kx_delete_module("kxframes");
    }

    // The marker stored at a stack address: a kernel address that no code holds.
    static u32 marker(u32 addr) { return 0x8f000000u | (addr & 0xffffffu); }

    static u32 fn(const char *name)
    {
        unsigned long host = kallsyms_lookup_name(name);
        EXPECT_NE(0ul, host) << name;
        return kx_host_to_board((const void *)host);
    }
    // Return address of the n-th call (jal) in a function: where its trace pc is while it calls.
    static u32 after_call(const char *name, int n)
    {
        u32 a = fn(name);
        for (int i = 0; i < 64; i++, a += 4) {
            u32 w;
            memcpy(&w, kx_board_to_host(a), 4);
            if ((w >> 26) == 3 && n-- == 0)
                return a + 8;
        }
        ADD_FAILURE() << "no call " << n << " in " << name;
        return 0;
    }

    // Writes words into the code page from `at` on.
    void code_words(u32 at, std::initializer_list<u32> words)
    {
        for (u32 w : words) {
            put(at, w);
            at += 4;
        }
    }

    u32 stack = 0, code = 0;
};

} // namespace

TEST_F(Unwind, FramesOfCompiledFunctions)
{
    const unsigned long ra = 0x80123450;
    const u32 sp0 = stack + 0x100;
    struct Case {
        const char *what;
        u32 pc;
        bool pops; // else the result is ra with sp unchanged
    } cases[] = {
        {"on the prologue", fn("kxframes_framed"), false},
        {"while calling", after_call("kxframes_framed", 0), true},
        {"after the second call", after_call("kxframes_framed", 1), true},
        {"before the early return", after_call("kxframes_early", 0), true},
        {"after the early return's release", after_call("kxframes_early", 2), true},
        {"in a leaf without a frame", fn("kxframes_leaf") + 4, false},
        {"in a leaf behind a release", fn("kxframes_leaf2") + 4, false},
    };
    unsigned long early_size = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long sp = sp0;
        unsigned long caller = find_prev_frame(c.pc, ra, &sp, 0);
        if (!c.pops) {
            EXPECT_EQ(ra, caller);
            EXPECT_EQ(sp0, sp);
            continue;
        }
        // The frame is popped, and the caller is the return address saved at its top word.
        ASSERT_GT(sp, sp0);
        EXPECT_EQ(marker((u32)sp - 4), caller);
        if (!strncmp(c.what, "before the early", 16))
            early_size = sp - sp0;
        if (!strncmp(c.what, "after the early", 15)) {
            EXPECT_EQ(early_size, sp - sp0) << "the scan must resume at the real prologue";
        }
    }
}

TEST_F(Unwind, SavedZeroEndsTheTrace)
{
    u32 pc = after_call("kxframes_framed", 0);
    unsigned long sp = stack + 0x100;
    unsigned long probe = sp;
    ASSERT_NE(0ul, find_prev_frame(pc, 0, &probe, 0));
    put((u32)probe - 4, 0);
    unsigned long before = sp;
    EXPECT_EQ(0ul, find_prev_frame(pc, 0x80001000, &sp, 0));
    EXPECT_EQ(before, sp);
}

TEST_F(Unwind, HandMadeWords)
{
    const unsigned long ra = 0x80abcde0;
    u32 base = code + PAGE_SIZE;
    struct Case {
        const char *what;
        std::vector<u32> words; // from base; pc is the last word's address + 4
        unsigned long result;   // 1: ra
        long sp_change;
    } cases[] = {
        {"move ra, zero ends the trace", {ADDIU_SP(-32), SW_RA(28), MOVE_RA_ZERO, NOP}, 0, 0},
        {"eret: a function without a frame", {ADDIU_SP(-32), SW_RA(28), ERET, NOP}, 1, 0},
        {"jr ra: a function without a frame", {ADDIU_SP(-32), JR_RA, NOP, NOP}, 1, 0},
        {"a frame from another register", {ADDIU_SP_A0(-32), NOP}, 0, 0},
        {"a prologue without a save", {ADDIU_SP(-24), NOP, NOP}, 1, 24},
        {"a release with the save known", {ADDIU_SP(-24), ADDIU_SP(24), SW_RA(20), NOP}, 1, 0},
        {"only zero words: the window runs out", {NOP, NOP}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memset(kx_board_to_host(code), 0, 2 * PAGE_SIZE);
        u32 at = base;
        for (u32 w : c.words) {
            put(at, w);
            at += 4;
        }
        unsigned long sp = stack + 0x200;
        unsigned long got = find_prev_frame(at, ra, &sp, 0);
        EXPECT_EQ(c.result == 1 ? ra : c.result, got);
        EXPECT_EQ((unsigned long)(stack + 0x200 + c.sp_change), sp);
    }
}

TEST_F(Unwind, PrologueBeyondTheWindowIsNotSeen)
{
    // The prologue lies exactly 4096 bytes below pc: outside the window, so pc looks frameless.
    u32 pc = code + 2 * PAGE_SIZE - 4;
    code_words(pc - UNWIND_SCAN_WINDOW, {ADDIU_SP(-32)});
    code_words(pc - 8, {SW_RA(28)});
    unsigned long sp = stack + 0x100;
    EXPECT_EQ(0x80001234ul, find_prev_frame(pc, 0x80001234, &sp, 0));
    EXPECT_EQ((unsigned long)(stack + 0x100), sp);
    // One word closer and it is the frame.
    code_words(pc - UNWIND_SCAN_WINDOW + 4, {ADDIU_SP(-32)});
    EXPECT_EQ(marker(stack + 0x100 + 28), find_prev_frame(pc, 0x80001234, &sp, 0));
}

TEST_F(Unwind, WordReader)
{
    u32 w = 0xdeadbeef;
    struct Case {
        unsigned long addr;
        int err;
    } cases[] = {
        {stack + 2, -EFAULT},           // misaligned
        {stack, 0},                     // direct-mapped low memory
        {CKSEG1ADDR(stack), -EFAULT},   // the uncached alias
        {0xc0001000, -EFAULT},          // mapped kernel segment
        {0xd0000000, -EFAULT},          // the module area of the vmalloc range
        {0x00400000, -EFAULT},          // user space, kernel read
        {high_memory, -EFAULT},         // above low memory
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(c.err, frame_read_insn(&w, c.addr, 0));
        if (c.err) {
            EXPECT_EQ(0u, w);
        }
    }
    EXPECT_EQ(0, frame_read_insn(&w, stack + 8, 0));
    EXPECT_EQ(marker(stack + 8), kx_mod_board(w));

    // User reads go through the user-access check and fault protection.
    static u32 user_word = 0x12345678;
    unsigned long ua = (unsigned long)(uintptr_t)&user_word;
    EXPECT_EQ(0, frame_read_insn(&w, ua, 1));
    EXPECT_EQ(0x12345678u, w);
    kx_uaccess_deny_range(&user_word, 4);
    EXPECT_EQ(-EFAULT, frame_read_insn(&w, ua, 1));
    kx_uaccess_reset();
}

TEST_F(Unwind, CodeOutsideReadableMemory)
{
    // A module placed in the vmalloc fallback: its code cannot be read, the first frame uses ra.
    unsigned long sp = stack + 0x100;
    EXPECT_EQ(0x80001000ul, find_prev_frame(0xd0000100, 0x80001000, &sp, 0));
    EXPECT_EQ(0ul, find_prev_frame(0xd0000100, 0, &sp, 0));
    EXPECT_EQ((unsigned long)(stack + 0x100), sp);
}

namespace {
std::vector<std::string> lines()
{
    std::vector<std::string> v;
    for (const printk_record &r : log_records())
        v.emplace_back(r.text, r.len);
    return v;
}
} // namespace

TEST_F(Unwind, StackWords)
{
    struct pt_regs regs = {};
    // 40 words and " ..." from a page start; 8 words a line.
    regs.regs[29] = stack + 4;
    show_stacktrace(&regs);
    std::vector<std::string> t = lines();
    ASSERT_GE(t.size(), 8u);
    char first[128];
    snprintf(first, sizeof(first), "Stack : %08x %08x", held(marker(stack + 4)),
             held(marker(stack + 8)));
    EXPECT_EQ(0u, t[0].find(first)) << t[0];
    EXPECT_EQ(0u, t[1].find("        ")) << t[1];
    EXPECT_EQ(8u * 9 + 8, t[0].size()); // "Stack :" and 8 words of " %08x", then "\n"
    EXPECT_EQ("        ...\n", t[5]);
    EXPECT_EQ("Call Trace:\n", t[6]);
    EXPECT_EQ("\n", t[7]); // no pc: an empty trace
    EXPECT_EQ(8u, t.size());

    // The words stop at the page boundary; an unreadable stack says so.
    log_reset();
    regs.regs[29] = stack + PAGE_SIZE - 8;
    show_stacktrace(&regs);
    t = lines();
    snprintf(first, sizeof(first), "Stack : %08x %08x\n", held(marker(stack + PAGE_SIZE - 8)),
             held(marker(stack + PAGE_SIZE - 4)));
    EXPECT_EQ(first, t[0]);
    log_reset();
    regs.regs[29] = 0x00400004;
    show_stacktrace(&regs);
    EXPECT_EQ("Stack : (Bad stack address)\n", lines()[0]);
}

TEST_F(Unwind, TraceFallsBackToTheStackSearch)
{
    // pc in a frame the unwinder cannot understand (a frame from another register); above sp the
    // stack holds a return address into the framed function, whose frame pops once more.
    u32 bad = code + PAGE_SIZE;
    code_words(bad, {ADDIU_SP_A0(-16), NOP, NOP});
    u32 sp = stack + 0x400;
    put(sp + 12, held(after_call("kxframes_framed", 0)));

    struct pt_regs regs = {};
    regs.regs[29] = sp;
    regs.cp0_epc = bad + 8;
    show_stacktrace(&regs);
    std::string text = log_text();
    char want[160];
    snprintf(want, sizeof(want),
             "Call Trace:\n{%08x} 0x%x\nmore trace (sp:%x):\n{%08x} kxframes_framed+0x", sp,
             bad + 8, sp + 16, sp + 16);
    EXPECT_NE(std::string::npos, text.find(want)) << text;
}

namespace {
// Puts a return address into the framed function at `at`, with its frame above it holding a
// nonzero saved return address, so that a search taking it finds a chain of two.
void plant_candidate(u32 at)
{
    u32 ret = 0;
    u32 a = kx_host_to_board((const void *)kallsyms_lookup_name("kxframes_framed"));
    for (int i = 0; i < 16; i++, a += 4) {
        u32 w;
        memcpy(&w, kx_board_to_host(a), 4);
        if ((w >> 26) == 3) {
            ret = a + 8;
            break;
        }
    }
    ASSERT_NE(0u, ret);
    put(at, held(ret));
    for (u32 a = at + 4; a < at + 4 + 256; a += 4)
        put(a, held(0x8f000000u));
    unsigned long probe = at + 4;
    find_prev_frame(ret, 0, &probe, 0);
    ASSERT_GT(probe, (unsigned long)at + 4);
}
} // namespace

TEST_F(Unwind, StackSearchStopsBelowTheStackBoundary)
{
    u32 big = (u32)__get_free_pages(GFP_KERNEL, 2); // 16 KiB: room on both sides of a boundary
    ASSERT_NE(0u, big);
    u32 boundary = (big + UNWIND_STACK_SIZE) & ~(UNWIND_STACK_SIZE - 1);
    u32 sp = boundary - 16;
    memset(kx_board_to_host(big), 0, 4 * PAGE_SIZE);
    u32 bad = code + PAGE_SIZE;
    code_words(bad, {ADDIU_SP_A0(-16), NOP, NOP});
    struct pt_regs regs = {};
    regs.regs[29] = sp;
    regs.cp0_epc = bad + 8;

    // On the boundary word: never looked at.
    plant_candidate(boundary);
    show_stacktrace(&regs);
    EXPECT_FALSE(log_contains("more trace")) << log_text();
    // The last word below it: taken.
    log_reset();
    memset(kx_board_to_host(big), 0, 4 * PAGE_SIZE);
    plant_candidate(boundary - 4);
    show_stacktrace(&regs);
    EXPECT_TRUE(log_contains("more trace")) << log_text();
    free_pages(big, 2);
}

// The real thing: nested calls of the kernel program and of a module, on a board stack.
#ifdef KX_MIPS
namespace {
extern "C" int kxframes_run(int x);
__attribute__((noinline)) int trace_inner(void *)
{
    int (*run)(int) = (int (*)(int))kallsyms_lookup_name("kxframes_run");
    int r = run(3);
    __asm__ volatile("" ::: "memory");
    return r;
}
__attribute__((noinline)) int trace_outer(void *arg)
{
    int r = trace_inner(arg);
    __asm__ volatile("" ::: "memory");
    return r + 1;
}
} // namespace

TEST_F(Unwind, RealNestedCallsAreNamedInOrder)
{
    kx_run_on_board_stack(trace_outer, nullptr);
    std::string text = log_text();
    const char *order[] = {"Call Trace:\n", "} show_stack+", "} dump_stack+", "} kx_unwind_probe+",
                           "} kxframes_early+", " [kxframes]\n", "} kxframes_run+",
                           " [kxframes]\n", "trace_inner", "trace_outer"};
    size_t at = 0;
    for (const char *s : order) {
        size_t p = text.find(s, at);
        ASSERT_NE(std::string::npos, p) << "missing " << s << " after " << at << " in\n" << text;
        at = p + 1;
    }
    EXPECT_EQ(std::string::npos, text.find("more trace", text.find("Call Trace:")))
        << "every frame of these functions is understood\n"
        << text;
}
#endif

#ifdef KX_MIPS
namespace {
int boot_default(void *)
{
    const char *argv[] = {"kernel"};
    return kx_boot_main(1, (char **)argv);
}
} // namespace

// The default board's /init loads a module that prints a trace from a few calls deep: the boot
// log names the module's functions and the kernel's callers.
TEST(UnwindBoot, ModuleTraceOfTheDefaultBoot)
{
    EXPECT_EQ(0, kx_run_on_board_stack(boot_default, nullptr));
    std::string text = log_text();
    const char *order[] = {"kxtrace: stack trace from 3 calls deep\n", "Call Trace:\n",
                           "} dump_stack+", "} kxtrace_inner+", " [kxtrace]\n",
                           "} kxtrace_middle+", "} kxtrace_outer+", "} init_module+",
                           "kx_load_module", "kx_run_first_program", "kx_boot_main"};
    size_t at = 0;
    for (const char *s : order) {
        size_t p = text.find(s, at);
        ASSERT_NE(std::string::npos, p) << "missing " << s << " in\n" << text.substr(at);
        at = p + 1;
    }
}
#endif
