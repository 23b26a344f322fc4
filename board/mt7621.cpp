// MT7621 glue of the Kelvara boards: the entry step that opens Coherence Manager region 3, the
// SoC buses and the reset controller, the restart, the memory zone limit, the uncached DMA alias
// and the interrupt and timer hooks.
#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/clk.h"
#include "platform/kernel/init.h"
#include "platform/kernel/io.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/module.h"
#include "platform/kernel/of.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/reset.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/spinlock.h"

extern "C" {
void __iomem *rt_sysc_membase;
void __iomem *rt_memc_membase;
// The addresses the entry step computed: where it continued uncached, and where it came back.
u32 kx_entry_uncached_pc;
u32 kx_entry_cached_pc;
}

namespace {

constexpr u32 kGcrReg3Base = 0xbfbf80c0;
constexpr u32 kGcrReg3Mask = 0xbfbf80c8;
constexpr u32 kRstctrl = 0xbe000034;
constexpr ulong32 kZoneLimitPfn = 0xc000;
constexpr u32 kDmaAliasOffset = 0x10000000;

// The kernel's link address on the board, for the entry step's arithmetic where the host has no
// board address of the running code.
constexpr u32 kKernelEntry = 0x80001000;

DEFINE_SPINLOCK(rstctrl_lock);

int ralink_assert_device(struct reset_controller_dev *, ulong32 id)
{
    if (id < 8)
        return -1;
    u32 flags;
    spin_lock_irqsave(&rstctrl_lock, flags);
    kx_mmio_write32(kRstctrl, kx_mmio_read32(kRstctrl) | BIT(id));
    spin_unlock_irqrestore(&rstctrl_lock, flags);
    return 0;
}

int ralink_deassert_device(struct reset_controller_dev *, ulong32 id)
{
    if (id < 8)
        return -1;
    u32 flags;
    spin_lock_irqsave(&rstctrl_lock, flags);
    kx_mmio_write32(kRstctrl, kx_mmio_read32(kRstctrl) & ~BIT(id));
    spin_unlock_irqrestore(&rstctrl_lock, flags);
    return 0;
}

int ralink_reset_device(struct reset_controller_dev *rcdev, ulong32 id)
{
    ralink_assert_device(rcdev, id);
    return ralink_deassert_device(rcdev, id);
}

const struct reset_control_ops reset_ops = {
    .reset = ralink_reset_device,
    .assert = ralink_assert_device,
    .deassert = ralink_deassert_device,
};

struct reset_controller_dev reset_dev = {
    .ops = &reset_ops,
    .owner = THIS_MODULE,
    .of_reset_n_cells = 1,
    .nr_resets = 32,
};

const struct of_device_id mtk_bus_ids[] = {
    {"", "", "mtk,mt7621-soc", nullptr},
    {"", "", "palmbus", nullptr},
    {},
};

} // namespace

// On the board this is assembly in the kernel entry: a jal yields the current address, its top
// three bits become 0b101 and a jr enters the uncached alias; after the two stores a jr.hb
// returns to the cached address. A user-mode process cannot change segments or run hazard
// barriers, so here only the address arithmetic and the two stores run.
extern "C" void kernel_entry_setup(void)
{
    u32 pc = kx_host_to_board((const void *)&kernel_entry_setup);
    if (KSEGX(pc) != KSEG0)
        pc = kKernelEntry;
    kx_entry_uncached_pc = (pc & 0x1fffffff) | 0xa0000000;
    kx_mmio_write32(kGcrReg3Mask, 0xf0000011);
    kx_mmio_write32(kGcrReg3Base, 0);
    kx_entry_cached_pc = (kx_entry_uncached_pc & 0x1fffffff) | KSEG0;
}

extern "C" int plat_of_setup(void)
{
    if (of_root) {
        if (of_platform_populate(nullptr, mtk_bus_ids, nullptr, nullptr))
            panic("failed to populate DT");
    }
    reset_dev.of_node = of_find_compatible_node(nullptr, nullptr, "ralink,rt2880-reset");
    reset_controller_register(&reset_dev);
    if (of_root) {
        rt_sysc_membase = plat_of_remap_node("mtk,mt7621-sysc");
        rt_memc_membase = plat_of_remap_node("mtk,mt7621-memc");
    }
    zone_dma_bits = 32;
    return 0;
}
arch_initcall_order(plat_of_setup, 20);

extern "C" void ralink_restart(char *)
{
    kx_mmio_write32(kRstctrl, 1);
    kx_mmio_write32(kRstctrl, 0);
}

extern "C" void paging_init(void)
{
    ulong32 max_zone_pfns[MAX_NR_ZONES];
    pagetable_init();
    max_zone_pfns[ZONE_NORMAL] = max_low_pfn;
    if (mips_machgroup == MACH_GROUP_MT7621 && max_zone_pfns[ZONE_NORMAL] > kZoneLimitPfn)
        max_zone_pfns[ZONE_NORMAL] = kZoneLimitPfn;
    max_zone_pfns[ZONE_MOVABLE] = max_low_pfn;
    free_area_init(max_zone_pfns);
}

extern "C" u32 arch_dma_set_uncached(u32 addr, size_t)
{
    phys_addr_t phys = CPHYSADDR(addr);
    if (mips_machgroup == MACH_GROUP_MT7621)
        phys = (phys + kDmaAliasOffset) & 0x1fffffff;
    return CKSEG1ADDR(phys);
}

extern "C" void arch_init_irq(void)
{
    if (mips_machgroup == MACH_GROUP_MT7621) {
        irqchip_init();
        return;
    }
    if (ath_machgroup())
        ath_irq_init();
    ath_virq_init();
}

extern "C" void plat_time_init(void)
{
    of_clk_init(nullptr);
    timer_probe();
}

extern "C" unsigned int get_c0_compare_int(void)
{
    return mips_gic_present() ? gic_get_c0_compare_int() : (unsigned)cp0_compare_irq;
}

extern "C" unsigned int get_c0_perfcount_int(void)
{
    return mips_gic_present() ? gic_get_c0_perfcount_int() : (unsigned)cp0_perfcount_irq;
}
