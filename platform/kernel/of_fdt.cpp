// The flattened device tree: the early scan and the unflattening into the live tree (libfdt).
#include <cstring>

#include <libfdt.h>

#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/slab.h"

extern "C" {
void *initial_boot_params;
}

namespace {
void *blob_copy; // the allocated copy that the live tree was made from
}

void kx_of_fdt_reset()
{
    if (initial_boot_params == blob_copy)
        initial_boot_params = nullptr;
    kfree(blob_copy);
    blob_copy = nullptr;
}

namespace {

void unflatten_node(const void *blob, int offset, device_node *parent, device_node **out)
{
    const char *name = fdt_get_name(blob, offset, nullptr);
    device_node *np = kx_of_new_node(parent, parent ? (name ? name : "") : "");
    if (out)
        *out = np;
    int prop;
    fdt_for_each_property_offset(prop, blob, offset)
    {
        const char *pname;
        int len;
        const void *val = fdt_getprop_by_offset(blob, prop, &pname, &len);
        if (val && pname)
            kx_of_set_property(np, pname, val, len);
    }
    int child;
    fdt_for_each_subnode(child, blob, offset) unflatten_node(blob, child, np, nullptr);
}

} // namespace

extern "C" struct device_node *kx_of_unflatten(const void *blob)
{
    if (!blob || fdt_check_header(blob))
        return nullptr;
    int root = fdt_path_offset(blob, "/");
    if (root < 0)
        return nullptr;
    device_node *np = nullptr;
    unflatten_node(blob, root, nullptr, &np);
    return np;
}

extern "C" bool early_init_dt_scan(void *params)
{
    if (!params || fdt_check_header(params))
        return false;
    initial_boot_params = params;
    return true;
}

extern "C" const char *of_flat_dt_get_machine_name(void)
{
    const void *blob = initial_boot_params;
    if (!blob)
        return nullptr;
    int root = fdt_path_offset(blob, "/");
    const char *name = (const char *)fdt_getprop(blob, root, "model", nullptr);
    if (!name)
        name = (const char *)fdt_getprop(blob, root, "compatible", nullptr);
    return name;
}

extern "C" void __dt_setup_arch(void *bph)
{
    if (!early_init_dt_scan(bph))
        return;
    mips_set_machine_name(of_flat_dt_get_machine_name());
}

extern "C" void unflatten_device_tree(void)
{
    if (!kx_of_unflatten(initial_boot_params))
        printk(KERN_ERR "OF: unflatten: no valid device tree\n");
}

extern "C" void unflatten_and_copy_device_tree(void)
{
    if (!initial_boot_params || fdt_check_header(initial_boot_params)) {
        printk(KERN_WARNING "No valid device tree found, continuing without\n");
        return;
    }
    int size = fdt_totalsize(initial_boot_params);
    void *dt = kmalloc(size, GFP_KERNEL);
    memcpy(dt, initial_boot_params, size);
    kfree(blob_copy);
    blob_copy = dt;
    initial_boot_params = dt;
    unflatten_device_tree();
}
