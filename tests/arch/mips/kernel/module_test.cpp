// Module memory blocks and trampolines on simulated memory: block sizes and headers, the vmalloc
// fallback and its segments, checked frees, slot encoding, 26-bit jump patching and the shrink.
#include <gtest/gtest.h>

#include <cstring>

#include "arch/mips/kernel/module.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/vmalloc.h"
#include "tests/support/log_capture.h"

namespace {

bool fail_all(gfp_t, unsigned int, void *) { return true; }

const module_phys_header *header_of(void *block)
{
    return (const module_phys_header *)((char *)block - 16);
}

u32 board(const void *p) { return kx_host_to_board(p); }

// A module record whose core layout is a real block of `size` bytes.
struct test_module {
    struct module mod;
    explicit test_module(ulong32 size, ulong32 init_size = 0)
    {
        module_record_init(&mod, "kxtest");
        mod.core_layout.base = module_alloc(size);
        mod.core_layout.size = size;
        if (init_size) {
            mod.init_layout.base = module_alloc(init_size);
            mod.init_layout.size = init_size;
        }
    }
};

// An ELF header with no sections beyond the null one, enough for module_finalize.
struct empty_elf {
    Elf32_Ehdr ehdr{};
    Elf32_Shdr shdr[1]{};
    char strings[1] = {0};
    empty_elf()
    {
        ehdr.e_shnum = 1;
        ehdr.e_shstrndx = 0;
        shdr[0].sh_offset = (u32)((char *)strings - (char *)&ehdr);
    }
};

} // namespace

TEST(ModuleAlloc, BlockSizesOrdersAndHeader)
{
    struct Case {
        ulong32 size;
        u32 pages;
        u32 order;
    };
    const Case cases[] = {{4080, 1, 0}, {4081, 2, 1}, {4 * 4096, 5, 3}, {100000, 25, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ulong32 before = kx_pages_in_use();
        void *p = module_alloc(c.size);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(KSEG0, board(p) & 0xf0000000u); // the kernel's own segment
        EXPECT_EQ(16u, board(p) & (PAGE_SIZE - 1));
        const module_phys_header *h = header_of(p);
        EXPECT_EQ(MODULE_PHYS_MAGIC, h->magic);
        EXPECT_EQ(c.pages, h->pages);
        EXPECT_EQ(c.order, h->order);
        EXPECT_EQ(c.size, h->size);
        // Pages past the block's count went back at once.
        EXPECT_EQ(before + c.pages, kx_pages_in_use());
        memset(p, 0xa5, c.size);
        log_reset();
        module_memfree(p, c.size);
        EXPECT_EQ(before, kx_pages_in_use());
        EXPECT_EQ("", log_text());
    }
    EXPECT_EQ(nullptr, module_alloc(0));
    EXPECT_EQ(0u, kx_page_bad_states());
}

TEST(ModuleAlloc, FallbackStaysInsideOneOfTwoSegments)
{
    kx_page_alloc_fail_hook(fail_all, nullptr);
    void *a = module_alloc(10000);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(MODULE_FALLBACK_SEG0, board(a) & 0xf0000000u);
    EXPECT_EQ(1u, kx_vmalloc_areas());

    // With the first segment full the block goes to the second, and never further.
    ASSERT_EQ(0, kx_vmalloc_occupy(MODULE_FALLBACK_SEG0 + 0x100000, MODULE_SEGMENT_SIZE - 0x100000));
    void *b = module_alloc(0x200000);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(MODULE_FALLBACK_SEG1, board(b) & 0xf0000000u);
    EXPECT_LE(board(b) + 0x200000u, MODULE_FALLBACK_SEG1 + MODULE_SEGMENT_SIZE);
    ASSERT_EQ(0, kx_vmalloc_occupy(MODULE_FALLBACK_SEG1 + 0x400000, MODULE_SEGMENT_SIZE - 0x400000));
    EXPECT_EQ(nullptr, module_alloc(0x300000)); // room remains at 0xf0000000, which is not tried
    EXPECT_EQ(nullptr, module_alloc(MODULE_SEGMENT_SIZE + 1));
    EXPECT_EQ(2u, kx_vmalloc_areas());

    // A fallback block goes to vfree whatever size comes with it, and is never shrunk.
    test_module t(0);
    t.mod.core_layout.base = a;
    t.mod.core_layout.size = 8192 + 16;
    t.mod.arch.core_tramp_offset = 8192;
    empty_elf e;
    EXPECT_EQ(0, module_finalize(&e.ehdr, e.shdr, &t.mod));
    EXPECT_EQ(8192u + 16, t.mod.core_layout.size);
    log_reset();
    module_memfree(a, 12345);
    module_memfree(b, 1);
    EXPECT_EQ(0u, kx_vmalloc_areas());
    EXPECT_EQ(0u, kx_vmalloc_bad_frees());
    EXPECT_EQ("", log_text());
    kx_page_alloc_fail_reset();
}

TEST(ModuleMemfree, ForeignAndMismatchedBlocks)
{
    // A page that module_alloc never headed: refused, nothing freed.
    struct page *pg = alloc_pages(GFP_KERNEL, 0);
    ASSERT_NE(nullptr, pg);
    memset(page_address(pg), 0x5a, PAGE_SIZE);
    ulong32 used = kx_pages_in_use();
    log_reset();
    module_memfree((char *)page_address(pg) + 16, 100);
    EXPECT_EQ(used, kx_pages_in_use());
    EXPECT_TRUE(log_contains("bad free: corrupt or non-owned pointer\n"));
    EXPECT_EQ(LOGLEVEL_ERR, log_records().back().level);

    // Outside RAM altogether, and a block freed twice: refused without reading freed memory.
    static char heap_block[64];
    log_reset();
    module_memfree(heap_block + 32, 16);
    EXPECT_EQ(1, log_count("bad free: corrupt or non-owned pointer\n"));
    void *p = module_alloc(5000);
    module_memfree(p, 5000);
    ulong32 after = kx_pages_in_use();
    module_memfree(p, 5000);
    EXPECT_EQ(after, kx_pages_in_use());
    EXPECT_EQ(2, log_count("bad free: corrupt or non-owned pointer\n"));
    __free_pages(pg, 0);

    // A wrong size warns and the free goes by the stored count.
    ulong32 base = kx_pages_in_use();
    void *q = module_alloc(5000);
    log_reset();
    module_memfree(q, 9000);
    EXPECT_TRUE(log_contains("size mismatch: caller=9000 stored=5000\n"));
    EXPECT_TRUE(log_contains("page mismatch: alloc=2 free=3 (hsz=0x1388 freesz=0x2338)\n"));
    EXPECT_EQ(base, kx_pages_in_use());
    EXPECT_EQ(0u, kx_page_bad_states());
}

TEST(ModuleTrampoline, SlotWordsAndAreaEnd)
{
    struct Case {
        u32 target;
        u32 w0, w1;
    };
    const Case cases[] = {{0x80123456u, 0x3c198012u, 0x27393456u},
                          {0x8012c000u, 0x3c198013u, 0x2739c000u}};
    for (const Case &c : cases) {
        u32 w[4];
        module_trampoline_words(c.target, w);
        EXPECT_EQ(c.w0, w[0]);
        EXPECT_EQ(c.w1, w[1]);
        EXPECT_EQ(0x03200008u, w[2]);
        EXPECT_EQ(0u, w[3]);
    }
    alignas(16) u32 area[12] = {};
    u32 off = 16;
    u32 *s1 = module_add_trampoline(&off, area, 48, 0x80123456u);
    EXPECT_EQ(&area[4], s1);
    EXPECT_EQ(0x3c198012u, area[4]);
    EXPECT_NE(nullptr, module_add_trampoline(&off, area, 48, 0x8012c000u));
    EXPECT_EQ(48u, off);
    EXPECT_EQ(nullptr, module_add_trampoline(&off, area, 48, 0x80000000u));
}

TEST(ModuleReloc26, DirectJumpsSlotsAndFailures)
{
    kx_page_alloc_fail_hook(fail_all, nullptr);
    // Core in the vmalloc range, with two slots; targets in the kernel segment need them.
    test_module t(4096 + 32);
    kx_page_alloc_fail_reset();
    ASSERT_NE(nullptr, t.mod.core_layout.base);
    t.mod.arch.core_tramp_offset = 4096;
    auto *code = (u32 *)t.mod.core_layout.base;
    const u32 jal = 0x0c000000u;
    u32 here = kx_mod_addr(code);

    // Same segment: patched in place, no slot taken.
    code[0] = jal;
    EXPECT_EQ(0, apply_r_mips_26(&t.mod, &code[0], code[0], here + 0x800));
    EXPECT_EQ(jal | (((here + 0x800) >> 2) & 0x03ffffffu), code[0]);
    EXPECT_EQ(4096u, t.mod.arch.core_tramp_offset);

    // Another segment: through a slot, whose words load the target (addend in words added).
    u32 target = kx_mod_addr(kx_board_to_host(0x8012c000u)) - 8;
    code[1] = jal | 2;
    EXPECT_EQ(0, apply_r_mips_26(&t.mod, &code[1], code[1], target));
    u32 *slot = (u32 *)((char *)t.mod.core_layout.base + 4096);
    EXPECT_EQ(jal | ((kx_mod_addr(slot) >> 2) & 0x03ffffffu), code[1]);
    u32 want[4];
    module_trampoline_words(target + 8, want);
    EXPECT_EQ(0, memcmp(want, slot, 16));
    EXPECT_EQ(0x2739c000u, slot[1]);
    EXPECT_EQ(4112u, t.mod.arch.core_tramp_offset);

    code[2] = code[3] = jal;
    EXPECT_EQ(0, apply_r_mips_26(&t.mod, &code[2], code[2], target));
    log_reset();
    EXPECT_EQ(-ENOEXEC, apply_r_mips_26(&t.mod, &code[3], code[3], target));
    EXPECT_EQ("module kxtest: relocation overflow\n", log_text());
    EXPECT_EQ(LOGLEVEL_ERR, log_records().back().level);

    log_reset();
    EXPECT_EQ(-ENOEXEC, apply_r_mips_26(&t.mod, &code[3], code[3], target + 2));
    EXPECT_EQ("module kxtest: dangerous R_MIPS_26 relocation\n", log_text());

    // An instruction in neither layout.
    alignas(4) static u32 stray[1] = {jal};
    log_reset();
    EXPECT_EQ(-ENOEXEC, apply_r_mips_26(&t.mod, stray, stray[0], here));
    char line[96];
    snprintf(line, sizeof(line), "module kxtest: relocation to unknown segment %u\n",
             kx_mod_board(here));
    EXPECT_TRUE(log_contains(line));
    EXPECT_TRUE(log_contains("module kxtest: relocation overflow\n"));
    module_memfree(t.mod.core_layout.base, t.mod.core_layout.size);
    EXPECT_EQ(0u, kx_vmalloc_areas());
}

TEST(ModuleFinalize, UnusedCoreAreaIsCutAndItsPagesGiven)
{
    ulong32 before = kx_pages_in_use();
    const u32 sections = 3 * 4096, area = 300 * 16;
    test_module t(sections + area);
    t.mod.arch.core_tramp_offset = sections;
    EXPECT_EQ(5u, header_of(t.mod.core_layout.base)->pages); // (12288 + 4800 + 16) / 4096 up
    empty_elf e;
    log_reset();
    EXPECT_EQ(0, module_finalize(&e.ehdr, e.shdr, &t.mod));
    EXPECT_EQ(sections, t.mod.core_layout.size);
    EXPECT_EQ(4u, header_of(t.mod.core_layout.base)->pages);
    EXPECT_EQ(sections, header_of(t.mod.core_layout.base)->size);
    EXPECT_EQ(8u, 1u << header_of(t.mod.core_layout.base)->order);
    EXPECT_EQ(before + 4, kx_pages_in_use());
    module_memfree(t.mod.core_layout.base, t.mod.core_layout.size);
    EXPECT_EQ("", log_text());
    EXPECT_EQ(before, kx_pages_in_use());

    // A used slot leaves the end off a page boundary: nothing changes.
    test_module u(sections + area);
    u.mod.arch.core_tramp_offset = sections + 16;
    EXPECT_EQ(0, module_finalize(&e.ehdr, e.shdr, &u.mod));
    EXPECT_EQ(sections + area, u.mod.core_layout.size);
    module_memfree(u.mod.core_layout.base, u.mod.core_layout.size);
    EXPECT_EQ(before, kx_pages_in_use());
}

TEST(ModuleFinalize, InconsistentHeadersKeepThePagesButCutTheSize)
{
    empty_elf e;
    const u32 sections = 4096, area = 300 * 16;
    struct Case {
        u32 stored_size; // written into the header before the shrink
        u32 stored_pages;
        const char *line;
    };
    const Case cases[] = {
        {sections + area, 1, "resize_phys: page calc error ptr="},
        {2048, 0, "resize_phys: grow not supported ptr="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        test_module t(sections + area);
        auto *h = (module_phys_header *)header_of(t.mod.core_layout.base);
        u32 pages = h->pages;
        h->size = c.stored_size;
        if (c.stored_pages)
            h->pages = c.stored_pages;
        t.mod.arch.core_tramp_offset = sections;
        ulong32 used = kx_pages_in_use();
        log_reset();
        EXPECT_EQ(0, module_finalize(&e.ehdr, e.shdr, &t.mod));
        EXPECT_TRUE(log_contains(c.line));
        EXPECT_EQ(sections, t.mod.core_layout.size);
        EXPECT_EQ(used, kx_pages_in_use());
        h->pages = pages;
        h->size = sections;
        module_memfree(t.mod.core_layout.base, sections);
    }
    // Without the magic: the check's line, then the shrink's own.
    test_module t(sections + area);
    auto *h = (module_phys_header *)header_of(t.mod.core_layout.base);
    h->magic = 0;
    t.mod.arch.core_tramp_offset = sections;
    log_reset();
    EXPECT_EQ(0, module_finalize(&e.ehdr, e.shdr, &t.mod));
    EXPECT_TRUE(log_contains("bad free: corrupt or non-owned pointer\n"));
    EXPECT_TRUE(log_contains("resize_phys: check_phys failed ptr="));
    EXPECT_EQ(sections, t.mod.core_layout.size);
    h->magic = MODULE_PHYS_MAGIC;
    module_memfree(t.mod.core_layout.base, sections + area);
}
