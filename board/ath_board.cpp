// AR7240-family machine groups (4 and 7): SoC identification, the board set-up initcall, the UART,
// the general-purpose output word, the beeper, and the halt and restart hooks. On the MT7621
// group none of this is selected: the initcalls return at once and only the exports answer.
#include <cstring>

#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/dma_mapping.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/serial8250.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/time.h"

void __iomem *ath_reset_base;
void __iomem *ath_gpio_base;
void __iomem *ath_dma_base;
u32 ath_reset_off = 0x24;
u32 ath_timer_clock = 0xffffffff;

namespace {

constexpr u32 kTimer = 0x00, kTimerReload = 0x04;
constexpr u32 kGpioOe = 0x00, kGpioOut = 0x08, kGpioSet = 0x0c, kGpioClear = 0x10;
constexpr u32 kGpioFunc = 0x28, kGpioOutFunc0 = 0x30, kGpioOutFunc3 = 0x3c;
constexpr u32 kDmaBufAddr = 0x3c, kDmaLen = 0x40, kDmaCtrl = 0x44, kDmaCount = 0x48;
constexpr unsigned kBeeperTimerIrq = 16, kBeeperDmaIrq = 23;
constexpr u32 kBeepBufLen = 1024;
constexpr u32 kChipReset = 0x1000000;

u32 gpo_state = 0x0003f001;
u32 gpo_clear_state;
u32 gpo_saved_oe;
DEFINE_SPINLOCK(gpo_lock);
int beeper_active;
u8 *beeper_buf;
phys_addr_t beeper_buf_phys;
u32 beeper_swizzle;
u32 beeper_buf_len;

bool type_in(std::initializer_list<int> types)
{
    for (int t : types)
        if (mips_machtype == t)
            return true;
    return false;
}

u32 soc_revision()
{
    if (!ath_reset_base)
        ath_reset_base = ath_uncached(ATH_RESET_BASE);
    return readl((u8 *)ath_reset_base + ATH_RESET_REVID);
}

// The revision id without its low 4 bits, or 0 off the AR7240 family.
u32 soc_kind() { return ath_machgroup() ? soc_revision() & 0xfff0 : 0; }

void __iomem *gpio_reg(u32 off) { return (u8 *)ath_gpio_base + off; }
void __iomem *reset_reg() { return (u8 *)ath_reset_base + ath_reset_off; }

void gpio_rmw(u32 off, u32 clear, u32 set)
{
    writel((readl(gpio_reg(off)) & ~clear) | set, gpio_reg(off));
}

bool board_has_timer_beeper() { return type_in({33, 36, 41, 42, 46, 47}); }

bool board_has_no_beeper()
{
    return board_no_buzzer || type_in({19, 23, 35, 37, 44, 57, 67, 70, 80, 86, 97, 98, 104, 105,
                                       107, 112});
}

u32 beeper_gpio_mask()
{
    if (board_has_timer_beeper())
        return 0x200;
    if (type_in({38, 40, 52, 58}))
        return 0x20000;
    if (type_in({62, 65, 66, 78, 79, 84, 85, 91, 93}))
        return 0x10;
    if (type_in({59, 64, 75}))
        return 0x80000;
    if (type_in({111, 120}))
        return 0x8000;
    if (type_in({63, 69, 51, 60, 61}))
        return 0x400000;
    return 0x2000;
}

bool timer_beeper() { return mips_machgroup == MACH_GROUP_AR934X || board_has_timer_beeper(); }

void beeper_gpio_idle()
{
    writel(beeper_gpio_mask(), gpio_reg(mips_machtype == 52 ? kGpioSet : kGpioClear));
}

irqreturn_t beeper_timer_irq(int, void *)
{
    u32 mask = beeper_gpio_mask();
    writel(mask, gpio_reg(readl(gpio_reg(kGpioOut)) & mask ? kGpioClear : kGpioSet));
    return IRQ_HANDLED;
}

irqreturn_t beeper_dma_irq(int, void *)
{
    if (mips_machgroup != MACH_GROUP_AR7240 || mips_machtype == 19)
        return IRQ_NONE;
    void __iomem *count = (u8 *)ath_dma_base + kDmaCount;
    writel(readl(count) & ~0xffu, count);
    writel(3, (u8 *)ath_dma_base + kDmaCtrl);
    return IRQ_HANDLED;
}

void beeper_set_bit(u32 b) { beeper_buf[(b / 8) ^ beeper_swizzle] |= (u8)(1u << (7 - b % 8)); }

// The tone pattern of frequency f: n periods over the buffer, the first half of each set.
void beeper_fill(unsigned int f)
{
    memset(beeper_buf, 0, beeper_buf_len);
    const u64 bits = 8ull * beeper_buf_len;
    u64 n = ((u64)f * bits + 78400) / 156800;
    // Periods shorter than a bit set nothing; stopping there keeps the pattern and the time bounded.
    if (n > bits)
        n = bits;
    for (u64 k = 1; k <= n; k++) {
        u64 start = (k - 1) * bits / n, end = k * bits / n;
        for (u64 b = start; b < start + (end - start) / 2; b++)
            beeper_set_bit((u32)b);
    }
}

void ath_uart_register()
{
    struct uart_port p = {};
    p.mapbase = ATH_UART_BASE;
    p.irq = 19;
    p.uartclk = ath_timer_clock;
    p.regshift = 2;
    p.iotype = UPIO_MEM;
    p.type = PORT_16550;
    p.flags = UPF_IOREMAP | UPF_BOOT_AUTOCONF | UPF_SKIP_TEST;
    early_serial_setup(&p);
}

void usb_setup()
{
    u32 v = readl(reset_reg());
    writel(v | 0x70, reset_reg());
    readl(reset_reg());
    mdelay(1000);
    v = readl(reset_reg());
    writel(v & ~0x70u, reset_reg());
    readl(reset_reg());
    void __iomem *usb = ath_uncached(ATH_USB_BASE);
    writel(0x000f0000, (u8 *)usb + 0x04);
    writel(0x00020c00, (u8 *)usb + 0x00);
    readl((u8 *)usb + 0x04);
    mdelay(900);
}

} // namespace

bool ath_machgroup(void)
{
    return mips_machgroup == MACH_GROUP_AR7240 || mips_machgroup == MACH_GROUP_AR934X;
}

void __iomem *ath_uncached(phys_addr_t phys) { return kx_iomem(CKSEG1ADDR(phys)); }

bool board_has_two_pcie(void) { return is_scorpion() && mips_machtype != 78; }

extern "C" {

int is_ar7240(void) { return soc_kind() == 0x00c0; }
int is_scorpion(void) { return soc_kind() == 0x1130 || soc_kind() == 0x0130; }
int is_honeybee(void) { return soc_kind() == 0x0140 || soc_kind() == 0x0160; }
int is_wasp(void) { return soc_kind() == 0x2120 || soc_kind() == 0x1120; }
int is_new_wasp(void) { return is_wasp() && (soc_revision() & 0xf) > 2; }
int is_hornet(void) { return soc_kind() == 0x0110 || soc_kind() == 0x1110; }

int ath_board_setup(void)
{
    if (!ath_machgroup())
        return 0;
    if (mips_machgroup == MACH_GROUP_AR934X)
        ath_reset_off = 0x1c;
    if (!ath_reset_base)
        ath_reset_base = ath_uncached(ATH_RESET_BASE);
    ath_dma_base = ath_uncached(ATH_DMA_BASE);
    ath_gpio_base = ath_uncached(ATH_GPIO_BASE);

    if (type_in({39, 49, 50, 53, 59, 61}) || is_kxsw_type())
        writel(0x100000, gpio_reg(kGpioSet));

    void __iomem *pll = ath_uncached(ATH_PLL_BASE);
    if (is_wasp() || is_scorpion() || is_honeybee()) {
        u32 strap = readl((u8 *)ath_reset_base + ATH_RESET_BOOTSTRAP);
        ath_timer_clock = strap & 0x10 ? 40000000 : 25000000;
    } else {
        u32 cfg = readl(pll);
        u32 d = mips_machgroup == MACH_GROUP_AR7240 ? (cfg >> 20) & 7 : (cfg >> 19) & 1;
        ath_timer_clock = mips_hpt_frequency / (d + 1);
        if (mips_machtype == 26) {
            writel(0x00040c00, (u8 *)pll + 0x10);
            writel(0x000b7147, (u8 *)pll + 0x18);
            writel(0xc00b8000, (u8 *)pll + 0x14);
        }
    }

    if (mips_machtype == 38 && !board_debug) {
        printk("Force UART disable!\n");
        board_uart_enabled = 0;
    }

    switch (mips_machtype) {
    case 57:
        gpio_rmw(kGpioOe, 0, BIT(28));
        writel(0x10000000, gpio_reg(kGpioSet));
        break;
    case 85:
        gpio_rmw(kGpioOe, BIT(13) | BIT(14), 0);
        break;
    case 89:
        gpio_rmw(kGpioOe, BIT(14), 0);
        gpio_rmw(kGpioOutFunc0, 0xff, 0);
        break;
    case 95:
        gpio_rmw(kGpioOe, BIT(15), 0);
        break;
    case 86:
        gpio_rmw(kGpioOe, BIT(14), 0);
        gpio_rmw(kGpioOutFunc0, 0xff, 0);
        gpio_rmw(kGpioOutFunc3, 0xff00, 0);
        break;
    case 105:
        gpio_rmw(kGpioOutFunc0, 0xff, 0);
        break;
    case 51:
        gpio_rmw(kGpioOe, BIT(3) | BIT(12) | BIT(13) | BIT(16), 0);
        gpio_rmw(kGpioOutFunc3, 0xff, 0);
        break;
    default:
        break;
    }

    if (board_uart_enabled)
        ath_uart_register();

    if (mips_machgroup == MACH_GROUP_AR7240 && type_in({12, 17, 18, 20, 36, 41, 42, 47}))
        usb_setup();
    return 0;
}

int beeper_init(void)
{
    if (!ath_machgroup() || board_has_no_beeper())
        return 0;
    if (timer_beeper()) {
        writel(ath_timer_clock / 1000, (u8 *)ath_reset_base + kTimerReload);
        int ret = request_irq(kBeeperTimerIrq, beeper_timer_irq, 0, "beeper", nullptr);
        if (ret)
            printk("beeper: could not request irq %d\n", kBeeperTimerIrq);
        else
            disable_irq(kBeeperTimerIrq);
        beeper_gpio_idle();
        return ret;
    }
    if (mips_machgroup != MACH_GROUP_AR7240)
        return 0;
    gpio_rmw(kGpioFunc, 0, 0x20000);
    void __iomem *audio = ath_uncached(ATH_AUDIO_BASE);
    writel(2, (u8 *)audio + 0x30);
    writel(7, (u8 *)audio + 0x04);
    beeper_swizzle = 1;
    beeper_buf_len = kBeepBufLen;
    void __iomem *audio2 = ath_uncached(ATH_AUDIO2_BASE);
    writel(0x010101ff, (u8 *)audio2 + 0x00);
    writel(0, (u8 *)audio2 + 0x04);
    writel(0x170, (u8 *)ath_dma_base + kDmaLen);
    // A page of the direct map, so the DMA engine has a physical address to read.
    ulong32 buf = __get_free_pages(GFP_KERNEL, 0);
    if (!buf)
        return -ENOMEM; // no tone without a buffer: kx10_beep stays silent
    beeper_buf = (u8 *)kx_board_to_host(buf);
    beeper_buf_phys = CPHYSADDR(buf);
    int ret = request_irq(kBeeperDmaIrq, beeper_dma_irq, 0, "beeper", nullptr);
    if (ret)
        printk("beeper: could not request irq %d\n", kBeeperDmaIrq);
    return ret;
}

int kx10_beep(unsigned int freq)
{
    if (board_has_no_beeper())
        return 0;
    printk("kx10_beep %u\n", freq);
    if (!ath_machgroup())
        return 0;
    if (timer_beeper()) {
        if (freq) {
            writel(ath_timer_clock / (2 * freq), (u8 *)ath_reset_base + kTimerReload);
            writel(0, (u8 *)ath_reset_base + kTimer);
            enable_irq(kBeeperTimerIrq);
            beeper_active = 1;
        } else {
            if (beeper_active)
                disable_irq(kBeeperTimerIrq);
            beeper_gpio_idle();
            beeper_active = 0;
        }
        return 0;
    }
    if (mips_machgroup != MACH_GROUP_AR7240 || !beeper_buf)
        return 0;
    ulong32 buf = CKSEG0ADDR(beeper_buf_phys);
    if (!freq) {
        writel(0, (u8 *)ath_dma_base + kDmaCount);
        memset(beeper_buf, 0, beeper_buf_len);
        dma_cache_wback(buf, beeper_buf_len);
        return 0;
    }
    beeper_fill(freq);
    dma_cache_wback(buf, beeper_buf_len);
    writel(beeper_buf_phys, (u8 *)ath_dma_base + kDmaBufAddr);
    writel(0x2000, (u8 *)ath_dma_base + kDmaCount);
    writel(3, (u8 *)ath_dma_base + kDmaCtrl);
    return 0;
}

int kx20_change_gpo(u32 clear, u32 set)
{
    u32 flags;
    spin_lock_irqsave(&gpo_lock, flags);
    gpo_state = (gpo_state | set) & ~clear;
    gpo_clear_state = (gpo_clear_state | clear) & ~set;
    // Without a mapped GPIO block (the MT7621 group) only the output word changes.
    if (ath_gpio_base) {
        if (!gpo_saved_oe)
            gpo_saved_oe = readl(gpio_reg(kGpioOe));
        if (gpo_state & 1) {
            writel(readl(gpio_reg(kGpioOe)) | gpo_saved_oe | clear | set, gpio_reg(kGpioOe));
            writel(gpo_clear_state, gpio_reg(kGpioClear));
            writel(gpo_state, gpio_reg(kGpioSet));
        } else if (clear & 1) {
            gpo_saved_oe = readl(gpio_reg(kGpioOe));
            writel(1, gpio_reg(kGpioClear));
            readl(gpio_reg(kGpioClear));
        }
    }
    spin_unlock_irqrestore(&gpo_lock, flags);
    return 1;
}

int register_ag7100_driver(struct platform_driver *drv) { return __platform_driver_register(drv, nullptr); }
void unregister_ag7100_driver(struct platform_driver *drv) { platform_driver_unregister(drv); }

void board_halt(void)
{
    local_irq_disable();
    while (!kx_cpu_stopped())
        ;
}

void ath_restart(char *)
{
    if (is_hornet()) {
        void __iomem *uart = ath_uncached(ATH_UART_BASE);
        u32 start = read_c0_count();
        while ((readl((u8 *)uart + 0x04) & BIT(14)) && read_c0_count() - start < mips_hpt_frequency)
            ;
    }
    // The chip reset takes effect at once on the board; the loop is there should it not.
    do
        writel(kChipReset, reset_reg());
    while (!kx_cpu_stopped());
}

} // extern "C"

arch_initcall_order(ath_board_setup, 10);
device_initcall_order(beeper_init, -10);

EXPORT_SYMBOL(is_ar7240);
EXPORT_SYMBOL(is_scorpion);
EXPORT_SYMBOL(is_honeybee);
EXPORT_SYMBOL(is_wasp);
EXPORT_SYMBOL(is_new_wasp);
EXPORT_SYMBOL(is_hornet);
EXPORT_SYMBOL(kx20_change_gpo);
EXPORT_SYMBOL(kx10_beep);
EXPORT_SYMBOL(register_ag7100_driver);
EXPORT_SYMBOL(unregister_ag7100_driver);
