// Platform driver of the MT7621 GPIO controller "mediatek,mt7621-gpio": one chip of 96 lines at
// base 0, so that a line of the tree's specifiers is the global GPIO number of the same value.
#include "platform/hw/mt7621_gpio.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/io.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"

namespace {

struct mtk_gpio {
    struct gpio_chip chip;
    void __iomem *base;
    spinlock_t lock;
};

mtk_gpio *to_mtk(struct gpio_chip *chip) { return (mtk_gpio *)gpiochip_get_data(chip); }

void __iomem *reg(mtk_gpio *g, u32 (*which)(unsigned), unsigned offset)
{
    return (u8 __iomem *)g->base + which(offset / 32);
}

u32 ctrl_reg(unsigned bank) { return MT7621_GPIO_CTRL(bank); }
u32 data_reg(unsigned bank) { return MT7621_GPIO_DATA(bank); }
u32 dset_reg(unsigned bank) { return MT7621_GPIO_DSET(bank); }
u32 dclr_reg(unsigned bank) { return MT7621_GPIO_DCLR(bank); }

u32 bit(unsigned offset) { return 1u << (offset % 32); }

int mtk_get(struct gpio_chip *chip, unsigned offset)
{
    return (readl(reg(to_mtk(chip), data_reg, offset)) & bit(offset)) ? 1 : 0;
}

void mtk_set(struct gpio_chip *chip, unsigned offset, int value)
{
    // The set and clear registers change one line without a read-modify-write of DATA.
    writel(bit(offset), reg(to_mtk(chip), value ? dset_reg : dclr_reg, offset));
}

int mtk_get_direction(struct gpio_chip *chip, unsigned offset)
{
    return (readl(reg(to_mtk(chip), ctrl_reg, offset)) & bit(offset)) ? GPIO_LINE_DIRECTION_OUT
                                                                       : GPIO_LINE_DIRECTION_IN;
}

void set_dir(mtk_gpio *g, unsigned offset, bool out)
{
    u32 flags;
    spin_lock_irqsave(&g->lock, flags);
    void __iomem *r = reg(g, ctrl_reg, offset);
    u32 v = readl(r);
    writel(out ? v | bit(offset) : v & ~bit(offset), r);
    spin_unlock_irqrestore(&g->lock, flags);
}

int mtk_direction_input(struct gpio_chip *chip, unsigned offset)
{
    set_dir(to_mtk(chip), offset, false);
    return 0;
}

int mtk_direction_output(struct gpio_chip *chip, unsigned offset, int value)
{
    // The level first, so that the line never shows the old latch as an output.
    mtk_set(chip, offset, value);
    set_dir(to_mtk(chip), offset, true);
    return 0;
}

int mtk_gpio_probe(struct platform_device *pdev)
{
    mtk_gpio *g = (mtk_gpio *)devm_kzalloc(&pdev->dev, sizeof(*g), GFP_KERNEL);
    if (!g)
        return -ENOMEM;
    g->base = devm_platform_ioremap_resource(pdev, 0);
    if (IS_ERR(g->base))
        return (int)PTR_ERR(g->base);
    if (!g->base)
        return -ENOMEM;
    spin_lock_init(&g->lock);
    g->chip.label = "mt7621-gpio";
    g->chip.parent = &pdev->dev;
    g->chip.get = mtk_get;
    g->chip.set = mtk_set;
    g->chip.get_direction = mtk_get_direction;
    g->chip.direction_input = mtk_direction_input;
    g->chip.direction_output = mtk_direction_output;
    g->chip.base = 0;
    g->chip.ngpio = MT7621_GPIO_LINES;
    int err = gpiochip_add_data(&g->chip, g);
    if (err)
        return err;
    if (pdev->dev.of_node)
        kx_of_gpio_set_base(pdev->dev.of_node, g->chip.base);
    platform_set_drvdata(pdev, g);
    return 0;
}

const struct of_device_id mtk_gpio_match[] = {
    {"", "", "mediatek,mt7621-gpio", nullptr},
    {},
};

struct platform_driver mtk_gpio_driver = {
    .probe = mtk_gpio_probe,
    .remove = nullptr,
    .shutdown = nullptr,
    .driver = {.name = "mt7621-gpio", .bus = nullptr, .owner = nullptr,
               .of_match_table = mtk_gpio_match, .probe = nullptr, .remove = nullptr,
               .kx_node = {}},
    .id_table = nullptr,
};

// Before the device initcalls, so that the LED and other line users find their chip.
int mtk_gpio_init(void)
{
    return platform_driver_register(&mtk_gpio_driver);
}
subsys_initcall(mtk_gpio_init);

} // namespace
