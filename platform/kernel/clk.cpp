// Fixed clocks of the device tree.
#include "platform/kernel/clk.h"

#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/of.h"
#include "platform/kernel/slab.h"

namespace {
// Capacity of the table: further fixed clocks are skipped, and a lookup of one ends in
// -EPROBE_DEFER.
constexpr int kMaxClocks = 16;
struct clk clocks[kMaxClocks];
int nclocks;

// Matches by node pointer, not by name, and looks only at the first nclocks slots.
struct clk *clk_of_node(device_node *np)
{
    for (int i = 0; i < nclocks; i++)
        if (clocks[i].np == np)
            return &clocks[i];
    return nullptr;
}
} // namespace

extern "C" void of_clk_init(const void *)
{
    device_node *np;
    for_each_compatible_node(np, nullptr, "fixed-clock")
    {
        u32 rate;
        // The lookup keeps a repeated call from registering the same node twice.
        if (clk_of_node(np) || nclocks == kMaxClocks || !of_device_is_available(np))
            continue;
        // A fixed clock without a rate is not registered, as on the platform.
        if (of_property_read_u32(np, "clock-frequency", &rate))
            continue;
        // The node's own name stays in place when "clock-output-names" can't be read.
        const char *name = np->name;
        of_property_read_string(np, "clock-output-names", &name);
        clocks[nclocks++] = {name, rate, np, 0};
    }
}

extern "C" struct clk *of_clk_get(struct device_node *np, int index)
{
    of_phandle_args args;
    if (of_parse_phandle_with_args(np, "clocks", "#clock-cells", index, &args))
        return (struct clk *)ERR_PTR(-ENOENT);
    struct clk *c = clk_of_node(args.np);
    // The node reference from the parse is dropped only after the lookup has compared the pointer.
    of_node_put(args.np);
    // The phandle resolved but its node has no table entry, so the caller is told to retry, unlike
    // the -ENOENT above.
    return c ? c : (struct clk *)ERR_PTR(-EPROBE_DEFER);
}

extern "C" struct clk *of_clk_get_by_name(struct device_node *np, const char *name)
{
    // A null name selects entry 0; a name that isn't listed gives a negative index.
    int index = name ? of_property_match_string(np, "clock-names", name) : 0;
    if (index < 0)
        return (struct clk *)ERR_PTR(-ENOENT);
    return of_clk_get(np, index);
}

extern "C" struct clk *clk_get(struct device *dev, const char *id)
{
    if (!dev || !dev->of_node)
        return (struct clk *)ERR_PTR(-ENOENT);
    return of_clk_get_by_name(dev->of_node, id);
}

extern "C" struct clk *devm_clk_get(struct device *dev, const char *id) { return clk_get(dev, id); }
extern "C" void clk_put(struct clk *) {}
extern "C" ulong32 clk_get_rate(struct clk *clk) { return clk && !IS_ERR(clk) ? clk->rate : 0; }

extern "C" int clk_prepare_enable(struct clk *clk)
{
    // Null and error pointers are accepted and still report success; for a real clock only the
    // count changes.
    if (clk && !IS_ERR(clk))
        clk->enable_count++;
    return 0;
}

extern "C" void clk_disable_unprepare(struct clk *clk)
{
    // The count stops at 0, so surplus disables have no effect.
    if (clk && !IS_ERR(clk) && clk->enable_count > 0)
        clk->enable_count--;
}

// Slots keep their contents until the next of_clk_init overwrites them from index 0, so clk
// pointers obtained earlier must not be used afterwards.
void kx_clk_reset() { nclocks = 0; }

EXPORT_SYMBOL(of_clk_get);
EXPORT_SYMBOL(clk_get);
EXPORT_SYMBOL(devm_clk_get);
EXPORT_SYMBOL(clk_get_rate);
EXPORT_SYMBOL(clk_prepare_enable);
EXPORT_SYMBOL(clk_disable_unprepare);
