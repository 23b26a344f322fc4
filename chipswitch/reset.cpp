// Resets of the switches embedded in MT7621 and in EN7523: SoC reset line, pin set-up, core
// registers, then the CPU-port table and the common set-up.
#include "chipswitch/mediatek.h"

#include "board/machine.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/time.h"

namespace {

constexpr u32 SOC_BASE = 0x1e000000u;
constexpr u32 SOC_SYSCFG0 = 0x10;
constexpr u32 SOC_PIN_14 = 0x14;
constexpr u32 SOC_RSTCTRL = 0x34;
constexpr u32 SOC_PIN_58 = 0x58;
constexpr u32 SOC_PIN_60 = 0x60;
constexpr u32 RSTCTRL_SWITCH = 1u << 2;
constexpr unsigned GPIO_SFP_DETECT = 8;

void __iomem *soc_reg(u32 offset) { return kx_iomem(KSEG1ADDR(SOC_BASE + offset)); }

void soc_rmw(u32 offset, u32 clear, u32 set)
{
    u32 v = readl(soc_reg(offset));
    writel((v & ~clear) | set, soc_reg(offset));
}

// Stand-in for the CP0 cycle counter until the platform has one: it runs at the timer frequency
// on the virtual clock. The product is split so that it stays within 64 bits.
u32 cycle_count()
{
    const u64 ns = kx_clock_now_ns();
    const u64 f = mips_hpt_frequency;
    return (u32)(ns / NSEC_PER_SEC * f + ns % NSEC_PER_SEC * f / NSEC_PER_SEC);
}

// The module-present test of the SFP cage. Port set-up may already hold the line for the life
// of the instance: the line is read all the same, and only a claim taken here is given back, so
// that the port code keeps its line.
bool sfp_module_present(struct switch_instance *sw)
{
    const char *name = switch_netdev_name(sw->netdev);
    int err = gpio_request(GPIO_SFP_DETECT, "sfp module detect");
    if (err)
        printk("%s: gpio_request %d: %d\n", name, GPIO_SFP_DETECT, err);
    mediatek_gpio_in(GPIO_SFP_DETECT);
    msleep(1);
    int level = gpiod_get_raw_value(gpio_to_desc(GPIO_SFP_DETECT));
    bool present = level == 0;
    printk("%s: has_module %u\n", name, present ? 1u : 0u);
    if (!err)
        gpio_free(GPIO_SFP_DETECT);
    return present;
}

// The SFP port's counters come from the frame engine, not from the switch MIB.
void sfp_port_prepare(struct switch_port *p)
{
    p->mii.phy_id = 7;
    struct switch_counters *c = &p->counters;
    for (u64 &w : c->supported)
        w = 0;
    for (const struct mediatek_mib_desc *d = mediatek_gmac_mib_list; d->flags != 0xffff; d++)
        if (d->id >= 0)
            c->supported[d->id / 64] |= 1ull << (d->id % 64);
    for (u32 id = 61; id <= 64; id++)
        c->supported[id / 64] |= 1ull << (id % 64);
}

void timed_read(struct switch_instance *sw)
{
    const u32 t0 = cycle_count();
    (void)mediatek_reg_ops.read(sw, 0x7000);
    const u32 t1 = cycle_count();
    // A frequency of 0 (not yet known) gives 0 rather than a division trap.
    const u64 ns = mips_hpt_frequency ? (u64)(t1 - t0) * 1000000000ull / mips_hpt_frequency : 0;
    printk("%s: reg access: %lluns\n", switch_netdev_name(sw->netdev), (unsigned long long)ns);
}

void phy0_mmd31_write(struct switch_instance *sw, u32 reg, u32 value)
{
    mediatek_host_mmd_write(sw, 0, 31, reg, value);
}

void crystal_setup(struct switch_instance *sw)
{
    const u32 mode = (readl(soc_reg(SOC_SYSCFG0)) >> 6) & 7;
    if (mode >= 3 && mode <= 5) {
        phy0_mmd31_write(sw, 0x410, 0);
        phy0_mmd31_write(sw, 0x40d, 0x2020);
        phy0_mmd31_write(sw, 0x40e, 0x119);
        phy0_mmd31_write(sw, 0x40d, 0x2820);
        udelay(20);
        mediatek_host_phy_write(sw, 0, 13, 0x001f);
        mediatek_host_phy_write(sw, 0, 14, 0x410);
        mediatek_host_phy_write(sw, 0, 13, 0x401f);
    }
    mediatek_host_phy_write(sw, 0, 14, 1);
}

} // namespace

extern "C" {

void mediatek_reset(struct switch_instance *sw)
{
    const char *name = switch_netdev_name(sw->netdev);
    printk("%s: mediatek_reset %u\n", name, sw->port_count);

    u32 cpu_ports = (mips_machtype == 100 || mips_machtype == 103) ? 1 : 2;
    if (mediatek_has_sfp_port(sw)) {
        if (sfp_module_present(sw))
            cpu_ports = 1;
        sfp_port_prepare(sw->port_by_hw[5]);
    }
    printk("%s: cpu_port_count %u\n", name, cpu_ports);
    mediatek_cpu_ports_set(sw, cpu_ports);

    soc_rmw(SOC_RSTCTRL, 0, RSTCTRL_SWITCH);
    msleep(1);
    soc_rmw(SOC_RSTCTRL, RSTCTRL_SWITCH, 0);
    msleep(10);
    // The pulse returns the switch to its power-on state, MIB counters at zero: the next poll
    // must take the raw words as new frames, and snapshots from before would make wrapped deltas.
    mediatek_mib_snapshots_clear(sw);

    soc_rmw(SOC_PIN_58, 0x30, 0);
    soc_rmw(SOC_PIN_60, 0x7000, 0);
    soc_rmw(SOC_PIN_14, 0x3000, 0);
    soc_rmw(SOC_PIN_14, 0xc000, 0);

    for (u32 phy = 0; phy <= 4; phy++)
        mediatek_host_phy_write(sw, phy, 0, 0x0800);

    mediatek_reg_ops.write(sw, 0x7000, 3);
    udelay(100);
    timed_read(sw);

    mediatek_reg_ops.write(sw, 0x3600, 0x0005e33b);
    mediatek_reg_ops.write(sw, 0x3500, 0x0005e33b);
    mediatek_reg_rmw(sw, 0x7804, ~0xffeffebfu, cpu_ports == 1 ? 0x000120c0 : 0x00012080);

    crystal_setup(sw);

    mediatek_reg_rmw(sw, 0x7830, 1, 2);
    mediatek_reg_rmw(sw, 0x7a40, 0x40000000, 0);
    mediatek_reg_ops.write(sw, 0x7a78, 0x855);
    mediatek_reg_ops.write(sw, 0x7b00, 0x102);
    mediatek_reg_ops.write(sw, 0x7b04, 0x10);
    for (u32 reg = 0x7a54; reg <= 0x7a7c; reg += 8)
        mediatek_reg_ops.write(sw, reg, 0x44);

    mediatek_setup_common(sw);
}

void mediatek_reset_en7523(struct switch_instance *sw)
{
    printk("mediatek_reset_en7523\n");
    mutex_lock(&reset_lock);
    mediatek_en7523_scu_rmw(1u << 23, 0);
    msleep(1);
    mediatek_en7523_scu_rmw(0, 1u << 23);
    msleep(1);
    mediatek_mib_snapshots_clear(sw);

    mediatek_reg_ops.write(sw, 0x3600, 0x0005e33b);
    mediatek_reg_ops.write(sw, 0x7018, of_machine_is_compatible("kxr2") ? 0x0c88 : 0x0c08);
    mediatek_reg_ops.write(sw, 0x10, 0xffffff00);
    mediatek_reg_ops.write(sw, 0x1c, 0x68166816);
    mediatek_reg_ops.write(sw, 0x20, 0x08100810);
    mediatek_reg_ops.write(sw, 0x24, 0x08160816);
    mediatek_reg_ops.write(sw, 0xa4, 0x08160816);
    mediatek_reg_rmw(sw, 0x24, 0, 0x200);

    mediatek_cpu_ports_set(sw, 1);
    mediatek_setup_common(sw);
    mutex_unlock(&reset_lock);
}
}
