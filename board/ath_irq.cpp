// Interrupt set-up of the machine groups other than the MT7621 one: the cascaded controllers of
// the AR7240-family SoCs (miscellaneous, PCI and GPIO interrupts, groups 4 and 7) and the
// software-interrupt cascade of 32 virtual interrupts that modules raise through `virqs`.
#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/export.h"
#include "platform/kernel/irqchip.h"
#include "platform/kernel/mipsregs.h"

extern "C" {
u32 virqs;
}
EXPORT_SYMBOL(virqs);

namespace {

constexpr unsigned kMiscIrqBase = 16, kPciIrqBase = 48, kVirqBase = 64, kGpioIrqBase = 96;
constexpr unsigned kVirqCpuLine = 1, kPciCpuLine = 2, kMiscCpuLine = 6, kGpioCascadeIrq = 18;
constexpr u32 kMiscStatus = 0x10, kMiscEnable = 0x14, kPciStatus = 0x18, kPciMask = 0x1c;
constexpr u32 kGpioIn = 0x04, kGpioIntEnable = 0x14, kGpioIntType = 0x18, kGpioPolarity = 0x1c;
constexpr u32 kGpioPending = 0x20, kGpioIntMask = 0x24;
constexpr u32 kDdrWbFlush = 0xa8;

void __iomem *irq_reset_base;
void __iomem *ddr_base;
void __iomem *gpio_irq_base;

void __iomem *rst(u32 off) { return (u8 *)irq_reset_base + off; }
void __iomem *gpr(u32 off) { return (u8 *)gpio_irq_base + off; }

// Read-modify-write with a read back, so the change has reached the controller before we go on.
void rmw_flush(void __iomem *reg, u32 clear, u32 set)
{
    writel((readl(reg) & ~clear) | set, reg);
    readl(reg);
}

void gpio_rmw(u32 off, u32 clear, u32 set) { writel((readl(gpr(off)) & ~clear) | set, gpr(off)); }

// CPU line 1: the software interrupt of the virtual cascade.
void swint_ack(irq_data *d) { clear_c0_cause(1u << (CAUSEB_IP + d->irq)); }
void swint_mask(irq_data *d) { clear_c0_status(1u << (STATUSB_IP0 + d->irq)); }
void swint_unmask(irq_data *d) { set_c0_status(1u << (STATUSB_IP0 + d->irq)); }

irq_chip swint_chip = {
    .name = "MIPS",
    .irq_ack = swint_ack,
    .irq_mask = swint_mask,
    .irq_unmask = swint_unmask,
};

void virq_ack(irq_data *d) { __atomic_fetch_and(&virqs, ~(1u << (d->irq - kVirqBase)), __ATOMIC_SEQ_CST); }
void virq_nop(irq_data *) {}

irq_chip virq_chip = {
    .name = "virq",
    .irq_ack = virq_ack,
    .irq_mask = virq_nop,
    .irq_unmask = virq_nop,
};

u32 misc_bit(irq_data *d) { return 1u << (d->irq - kMiscIrqBase); }
void misc_mask(irq_data *d) { rmw_flush(rst(kMiscEnable), misc_bit(d), 0); }
void misc_unmask(irq_data *d) { rmw_flush(rst(kMiscEnable), 0, misc_bit(d)); }
void misc_ack_status(irq_data *d) { rmw_flush(rst(kMiscStatus), misc_bit(d), 0); }

irq_chip kx10_misc_chip = {
    .name = "KX10",
    .irq_ack = misc_mask,
    .irq_mask = misc_mask,
    .irq_mask_ack = misc_mask,
    .irq_unmask = misc_unmask,
    .irq_eoi = misc_unmask,
};

irq_chip kx20_misc_chip = {
    .name = "KX20",
    .irq_ack = misc_ack_status,
    .irq_mask = misc_mask,
    .irq_unmask = misc_unmask,
    .irq_eoi = misc_unmask,
};

u32 pci_bit(irq_data *d) { return 1u << (d->irq - kPciIrqBase); }
void pci_mask(irq_data *d) { rmw_flush(rst(kPciMask), pci_bit(d), 0); }
void pci_unmask(irq_data *d) { rmw_flush(rst(kPciMask), 0, pci_bit(d)); }

irq_chip kx10_pci_chip = {
    .name = "KX10 PCI",
    .irq_ack = pci_mask,
    .irq_mask = pci_mask,
    .irq_mask_ack = pci_mask,
    .irq_unmask = pci_unmask,
    .irq_eoi = pci_unmask,
};

// Polarity := the inverse of the input level, so the next change of level interrupts again.
void gpio_update_polarity(u32 bits)
{
    u32 in = readl(gpr(kGpioIn));
    writel((readl(gpr(kGpioPolarity)) & ~bits) | (~in & bits), gpr(kGpioPolarity));
}

u32 gpio_bit(irq_data *d) { return 1u << (d->irq - kGpioIrqBase); }
void gpio_mask(irq_data *d) { gpio_rmw(kGpioIntMask, gpio_bit(d), 0); }
void gpio_unmask(irq_data *d) { gpio_rmw(kGpioIntMask, 0, gpio_bit(d)); }

void gpio_enable(irq_data *d)
{
    gpio_update_polarity(gpio_bit(d));
    gpio_rmw(kGpioIntType, 0, gpio_bit(d));
    gpio_rmw(kGpioIntEnable, 0, gpio_bit(d));
    gpio_unmask(d);
}

void gpio_disable(irq_data *d)
{
    gpio_rmw(kGpioIntEnable, gpio_bit(d), 0);
    gpio_mask(d);
}

irq_chip kx20_gpio_chip = {
    .name = "KX20 GPIO",
    .irq_enable = gpio_enable,
    .irq_disable = gpio_disable,
    .irq_ack = gpio_mask,
    .irq_mask = gpio_mask,
    .irq_mask_ack = gpio_mask,
    .irq_unmask = gpio_unmask,
    .irq_eoi = gpio_unmask,
};

int highest_bit(u32 v) { return 31 - __builtin_clz(v); }

irqreturn_t virq_cascade_handler(int, void *)
{
    u32 snapshot = __atomic_load_n(&virqs, __ATOMIC_SEQ_CST);
    for (unsigned n = 0; n < 32; n++)
        if (snapshot & (1u << n))
            generic_handle_irq(kVirqBase + n);
    return IRQ_HANDLED;
}

irqreturn_t ath_misc_cascade_irq(int, void *)
{
    u32 pending = readl(rst(kMiscStatus)) & readl(rst(kMiscEnable)) & 0xff;
    if (!pending)
        return IRQ_NONE;
    generic_handle_irq(kMiscIrqBase + (unsigned)highest_bit(pending));
    return IRQ_HANDLED;
}

void ddr_flush_pci()
{
    writel(1, (u8 *)ddr_base + kDdrWbFlush);
    while (readl((u8 *)ddr_base + kDdrWbFlush) & 1)
        ;
}

irqreturn_t ath_pci_cascade_irq(int, void *)
{
    u32 pending = readl(rst(kPciStatus)) & readl(rst(kPciMask)) & 7;
    // The device's data must be in memory before its interrupt is handled.
    ddr_flush_pci();
    ddr_flush_pci();
    if (!pending)
        return IRQ_NONE;
    generic_handle_irq(kPciIrqBase + (unsigned)highest_bit(pending));
    return IRQ_HANDLED;
}

irqreturn_t ath_gpio_cascade_irq(int, void *)
{
    u32 pending = readl(gpr(kGpioPending));
    if (!pending)
        return IRQ_NONE;
    int n = highest_bit(pending);
    u32 bit = 1u << n;
    u32 in = readl(gpr(kGpioIn));
    if ((in & bit) != (readl(gpr(kGpioPolarity)) & bit))
        return IRQ_NONE;
    gpio_update_polarity(bit);
    generic_handle_irq(kGpioIrqBase + (unsigned)n);
    return IRQ_HANDLED;
}

irqaction misc_cascade = {.handler = ath_misc_cascade_irq, .name = "cascade"};
irqaction pci_cascade = {.handler = ath_pci_cascade_irq, .name = "pci-cascade"};
irqaction gpio_cascade = {.handler = ath_gpio_cascade_irq, .name = "gpio-cascade"};
irqaction virq_cascade = {.handler = virq_cascade_handler, .name = "virq-cascade"};

void ath_gpio_irq_init(unsigned int cascade_irq, phys_addr_t gpio_base)
{
    gpio_irq_base = ioremap_nocache(gpio_base, 0x1000);
    for (unsigned i = kGpioIrqBase; i < kGpioIrqBase + 32; i++)
        irq_set_chip_and_handler(i, &kx20_gpio_chip, handle_level_irq);
    setup_irq(cascade_irq, &gpio_cascade);
}

} // namespace

extern "C" void ath_irq_init(void)
{
    irq_reset_base = ath_uncached(ATH_RESET_BASE);
    ddr_base = ath_uncached(ATH_DDR_BASE);
    mips_cpu_irq_init();
    irq_chip *misc = mips_machgroup == MACH_GROUP_AR934X ? &kx20_misc_chip : &kx10_misc_chip;
    for (unsigned i = kMiscIrqBase; i < kMiscIrqBase + 8; i++)
        irq_set_chip_and_handler(i, misc, handle_level_irq);
    setup_irq(MIPS_CPU_IRQ_BASE + kMiscCpuLine, &misc_cascade);
    ath_gpio_irq_init(kGpioCascadeIrq, ATH_GPIO_BASE);
    if (mips_machgroup == MACH_GROUP_AR7240 && mips_machtype != 13 && mips_machtype != 16) {
        for (unsigned i = kPciIrqBase; i < kPciIrqBase + 4; i++)
            irq_set_chip_and_handler(i, &kx10_pci_chip, handle_level_irq);
        setup_irq(MIPS_CPU_IRQ_BASE + kPciCpuLine, &pci_cascade);
    }
}

extern "C" void ath_virq_init(void)
{
    irq_set_chip_and_handler(MIPS_CPU_IRQ_BASE + kVirqCpuLine, &swint_chip, handle_percpu_irq);
    setup_irq(MIPS_CPU_IRQ_BASE + kVirqCpuLine, &virq_cascade);
    for (unsigned i = kVirqBase; i < kVirqBase + 32; i++)
        irq_set_chip_and_handler(i, &virq_chip, handle_edge_irq);
}
