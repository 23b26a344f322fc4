// Platform GPIO driver "kx10-gpio" for the GPIO block of the AR7240-family SoCs: one chip of 28
// lines at base 0. The device's platform data is a flags word: bit 0 inverts the output-enable
// polarity, bit 1 clears bits 24-31 of +0x34 at probe, bit 2 moves the block to 0x18080000.
#include "board/ath.h"
#include "platform/kernel/export.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/printk.h"

namespace {

constexpr u32 kOe = 0x00, kIn = 0x04, kSet = 0x0c, kClear = 0x10, kFunc2 = 0x34;
constexpr uintptr_t kFlagOeInverted = 1, kFlagClearFunc2 = 2, kFlagAltBase = 4;
constexpr int kGpioIrqBase = 96;

void __iomem *ath_gpio_regs;

void __iomem *reg(u32 off) { return (u8 *)ath_gpio_regs + off; }

void oe_rmw(u32 clear, u32 set)
{
    u32 flags;
    local_irq_save(flags);
    writel((readl(reg(kOe)) & ~clear) | set, reg(kOe));
    local_irq_restore(flags);
}

int ath_gpio_get(struct gpio_chip *, unsigned int off) { return (readl(reg(kIn)) >> off) & 1; }

void ath_gpio_set(struct gpio_chip *, unsigned int off, int value)
{
    writel(BIT(off), reg(value ? kSet : kClear));
}

int ath_gpio_direction_input(struct gpio_chip *, unsigned int off)
{
    oe_rmw(BIT(off), 0);
    return 0;
}

int ath_gpio_direction_output(struct gpio_chip *chip, unsigned int off, int value)
{
    ath_gpio_set(chip, off, value);
    oe_rmw(0, BIT(off));
    return 0;
}

int ath_gpio_direction_input_inv(struct gpio_chip *, unsigned int off)
{
    oe_rmw(0, BIT(off));
    return 0;
}

int ath_gpio_direction_output_inv(struct gpio_chip *chip, unsigned int off, int value)
{
    ath_gpio_set(chip, off, value);
    oe_rmw(BIT(off), 0);
    return 0;
}

int ath_gpio_to_irq(struct gpio_chip *, unsigned int off) { return kGpioIrqBase + (int)off; }

struct gpio_chip ath_gpio_chip = {
    .label = "cpu-gpio-pins",
    .direction_input = ath_gpio_direction_input,
    .direction_output = ath_gpio_direction_output,
    .get = ath_gpio_get,
    .set = ath_gpio_set,
    .to_irq = ath_gpio_to_irq,
    .base = 0,
    .ngpio = 28,
};

int ath_gpio_probe(struct platform_device *pdev)
{
    uintptr_t flags = (uintptr_t)dev_get_platdata(&pdev->dev);
    ath_gpio_regs = ioremap_nocache(flags & kFlagAltBase ? 0x18080000 : ATH_GPIO_BASE, 0x1000);
    if (!ath_gpio_regs) {
        printk("could not remap GPIO_BASE\n");
        return -ENOMEM;
    }
    if (flags & kFlagOeInverted) {
        ath_gpio_chip.direction_input = ath_gpio_direction_input_inv;
        ath_gpio_chip.direction_output = ath_gpio_direction_output_inv;
    }
    if (flags & kFlagClearFunc2)
        writel(readl(reg(kFunc2)) & 0x00ffffff, reg(kFunc2));
    gpiochip_add(&ath_gpio_chip);
    return 0;
}

struct platform_driver ath_gpio_driver = {
    .probe = ath_gpio_probe,
    .driver = {.name = "kx10-gpio"},
};

} // namespace

extern "C" int ath_gpio_driver_init(void)
{
    int ret = platform_driver_register(&ath_gpio_driver);
    if (ret)
        printk(KERN_ERR "kx10-gpio: probe failed: %d\n", ret);
    return ret;
}

subsys_initcall_order(ath_gpio_driver_init, -10);
