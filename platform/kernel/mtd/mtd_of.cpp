// MTD pieces that reach beyond the data paths: fixed partitions from the device tree and the
// factory protection-register read.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// A 1- or 2-cell number of the node's reg at cell `at`.
u64 reg_cells(const u8 *p, int cells, int at)
{
    u64 v = 0;
    for (int i = 0; i < cells; i++)
        v = (v << 32) | be32_to_cpup_of(p + 4 * (at + i));
    return v;
}

} // namespace

extern "C" {

int of_fixed_partitions_parse(struct device_node *np, struct mtd_partition **parts)
{
    *parts = nullptr;
    struct device_node *pp = of_get_child_by_name(np, "partitions");
    if (!pp || !of_device_is_compatible(pp, "fixed-partitions"))
        return 0;
    int n = 0;
    for (struct device_node *c = of_get_next_child(pp, nullptr); c; c = of_get_next_child(pp, c))
        n++;
    if (!n)
        return 0;
    struct mtd_partition *t = (struct mtd_partition *)kcalloc((size_t)n, sizeof(*t), GFP_KERNEL);
    if (!t)
        return -ENOMEM;
    int i = 0;
    for (struct device_node *c = of_get_next_child(pp, nullptr); c; c = of_get_next_child(pp, c)) {
        int len = 0, a_cells = of_n_addr_cells(c), s_cells = of_n_size_cells(c);
        const u8 *reg = (const u8 *)of_get_property(c, "reg", &len);
        if (!reg || a_cells < 1 || a_cells > 2 || s_cells < 1 || s_cells > 2 ||
            len < 4 * (a_cells + s_cells)) {
            printk(KERN_ERR "ofpart partition %s (%s) error parsing reg property.\n",
                   c->full_name, np->full_name);
            kfree(t);
            return -EINVAL;
        }
        const char *label = nullptr;
        if (of_property_read_string(c, "label", &label))
            label = c->name;
        t[i].name = label;
        t[i].offset = (s64)reg_cells(reg, a_cells, 0);
        t[i].size = reg_cells(reg, s_cells, a_cells);
        if (of_property_read_bool(c, "read-only"))
            t[i].mask_flags |= MTD_WRITEABLE;
        i++;
    }
    *parts = t;
    return n;
}

int mtd_read_fact_prot_reg(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    *retlen = 0;
    while (mtd->parent && !mtd->_read_fact_prot_reg)
        mtd = mtd->parent;
    if (!mtd->_read_fact_prot_reg)
        return -EOPNOTSUPP;
    if (!len)
        return 0;
    return mtd->_read_fact_prot_reg(mtd, from, len, retlen, buf);
}

EXPORT_SYMBOL(of_fixed_partitions_parse);
EXPORT_SYMBOL(mtd_read_fact_prot_reg);
}
