// Device-tree addresses: "reg" entries translated through every bus's "ranges", as resources and
// mappings; phandle lists with argument cells and the GPIO numbers they name.
#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/io.h"
#include "platform/kernel/of.h"

namespace {

u64 read_cells(const __be32 *p, int n)
{
    u64 v = 0;
    for (int i = 0; i < n; i++)
        v = v << 32 | be32_to_cpup_of(p + i);
    return v;
}

int cells_of(device_node *bus, const char *name, int dflt)
{
    for (device_node *np = bus; np; np = np->parent) {
        u32 v;
        if (!of_property_read_u32(np, name, &v))
            return (int)v;
    }
    return dflt;
}

int bus_addr_cells(device_node *bus) { return cells_of(bus, "#address-cells", 1); }
int bus_size_cells(device_node *bus) { return cells_of(bus, "#size-cells", 1); }

} // namespace

extern "C" int of_n_addr_cells(struct device_node *np)
{
    return bus_addr_cells(np->parent ? np->parent : np);
}

extern "C" int of_n_size_cells(struct device_node *np)
{
    return bus_size_cells(np->parent ? np->parent : np);
}

extern "C" u64 of_translate_address(struct device_node *np, const __be32 *in_addr)
{
    if (!np || !in_addr)
        return OF_BAD_ADDR;
    device_node *bus = np->parent;
    if (!bus)
        return OF_BAD_ADDR;
    int na = bus_addr_cells(bus);
    if (na < 1 || na > 2)
        return OF_BAD_ADDR;
    u64 addr = read_cells(in_addr, na);
    // Climb: each bus below the root must map the address into its parent's space.
    while (bus->parent) {
        device_node *pbus = bus->parent;
        int pna = bus_addr_cells(pbus);
        int ns = bus_size_cells(bus);
        int rlen;
        const __be32 *ranges = (const __be32 *)of_get_property(bus, "ranges", &rlen);
        if (!ranges)
            return OF_BAD_ADDR;
        if (rlen) {
            int one = na + pna + ns;
            bool found = false;
            for (int i = 0; (i + 1) * one * 4 <= rlen; i++) {
                const __be32 *r = ranges + i * one;
                u64 child = read_cells(r, na), parent = read_cells(r + na, pna);
                u64 size = read_cells(r + na + pna, ns);
                if (addr >= child && addr - child < size) {
                    addr = addr - child + parent;
                    found = true;
                    break;
                }
            }
            if (!found)
                return OF_BAD_ADDR;
        }
        bus = pbus;
        na = pna;
    }
    return addr;
}

extern "C" const __be32 *of_get_address(struct device_node *np, int index, u64 *size,
                                        unsigned int *flags)
{
    int na = of_n_addr_cells(np), ns = of_n_size_cells(np), len;
    const __be32 *reg = (const __be32 *)of_get_property(np, "reg", &len);
    int one = na + ns;
    if (!reg || index < 0 || one <= 0 || (index + 1) * one * 4 > len)
        return nullptr;
    if (size)
        *size = read_cells(reg + index * one + na, ns);
    if (flags)
        *flags = IORESOURCE_MEM;
    return reg + index * one;
}

extern "C" int of_address_to_resource(struct device_node *np, int index, struct resource *r)
{
    u64 size;
    const __be32 *a = of_get_address(np, index, &size, nullptr);
    if (!a)
        return -EINVAL;
    u64 start = of_translate_address(np, a);
    if (start == OF_BAD_ADDR || start > 0xffffffffull || !size)
        return -EINVAL;
    const char *name = nullptr;
    of_property_read_string_index(np, "reg-names", index, &name);
    memset(r, 0, sizeof(*r));
    r->start = (resource_size_t)start;
    r->end = (resource_size_t)(start + size - 1);
    r->flags = IORESOURCE_MEM;
    r->name = name ? name : np->full_name;
    return 0;
}

extern "C" void __iomem *of_iomap(struct device_node *np, int index)
{
    struct resource res;
    if (of_address_to_resource(np, index, &res))
        return nullptr;
    return ioremap(res.start, resource_size(&res));
}

extern "C" void __iomem *plat_of_remap_node(const char *compat)
{
    struct resource res;
    device_node *np = of_find_compatible_node(nullptr, nullptr, compat);
    if (!np)
        panic("Failed to find %s node", compat);
    if (of_address_to_resource(np, 0, &res))
        panic("Failed to get resource for %s", compat);
    return ioremap(res.start, resource_size(&res));
}

extern "C" int of_parse_phandle_with_args(const struct device_node *np, const char *list_name,
                                          const char *cells_name, int index,
                                          struct of_phandle_args *out)
{
    int len;
    const __be32 *list = (const __be32 *)of_get_property(np, list_name, &len);
    if (!list)
        return -ENOENT;
    int n = len / 4, cur = 0;
    for (int i = 0; i < n; cur++) {
        u32 ph = be32_to_cpup_of(list + i++);
        u32 count = 0;
        device_node *target = nullptr;
        if (ph) {
            target = of_find_node_by_phandle(ph);
            if (!target)
                return -EINVAL;
            if (cells_name && of_property_read_u32(target, cells_name, &count)) {
                of_node_put(target);
                return -EINVAL;
            }
            if (count > MAX_PHANDLE_ARGS || i + (int)count > n) {
                of_node_put(target);
                return -EINVAL;
            }
        }
        if (cur == index) {
            if (!ph)
                return -ENOENT;
            if (out) {
                out->np = target;
                out->args_count = (int)count;
                for (u32 k = 0; k < count; k++)
                    out->args[k] = be32_to_cpup_of(list + i + k);
            } else {
                of_node_put(target);
            }
            return 0;
        }
        of_node_put(target);
        i += (int)count;
    }
    return -ENOENT;
}

extern "C" int of_count_phandle_with_args(const struct device_node *np, const char *list_name,
                                          const char *cells_name)
{
    int n = 0;
    while (of_parse_phandle_with_args(np, list_name, cells_name, n, nullptr) == 0)
        n++;
    return n ? n : (of_find_property(np, list_name, nullptr) ? 0 : -ENOENT);
}

namespace {
struct gpio_base {
    device_node *np;
    int base;
};
gpio_base gpio_bases[8];
}

extern "C" void kx_of_gpio_set_base(struct device_node *controller, int base)
{
    for (auto &g : gpio_bases)
        if (!g.np || g.np == controller) {
            g = {controller, base};
            return;
        }
}

extern "C" int of_get_named_gpio_flags(struct device_node *np, const char *list_name, int index,
                                       enum of_gpio_flags *flags)
{
    of_phandle_args args;
    int ret = of_parse_phandle_with_args(np, list_name, "#gpio-cells", index, &args);
    if (ret)
        return ret;
    of_node_put(args.np);
    if (args.args_count < 1)
        return -EINVAL;
    if (flags)
        *flags = args.args_count > 1 ? (enum of_gpio_flags)args.args[1] : (enum of_gpio_flags)0;
    for (auto &g : gpio_bases)
        if (g.np == args.np)
            return g.base + (int)args.args[0];
    return -EPROBE_DEFER;
}

extern "C" int of_get_named_gpio(struct device_node *np, const char *list_name, int index)
{
    return of_get_named_gpio_flags(np, list_name, index, nullptr);
}

extern "C" int of_gpio_named_count(struct device_node *np, const char *list_name)
{
    return of_count_phandle_with_args(np, list_name, "#gpio-cells");
}

EXPORT_SYMBOL(of_translate_address);
EXPORT_SYMBOL(of_address_to_resource);
EXPORT_SYMBOL(of_iomap);
EXPORT_SYMBOL(of_parse_phandle_with_args);
EXPORT_SYMBOL(of_count_phandle_with_args);
EXPORT_SYMBOL(of_get_named_gpio_flags);
EXPORT_SYMBOL(of_get_named_gpio);
