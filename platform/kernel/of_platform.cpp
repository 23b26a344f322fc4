// Platform devices from the device tree: one device per available node with a "compatible",
// named after its translated address, with its "reg" entries and interrupts as resources.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/slab.h"

extern "C" {
// Turns device tree nodes into platform devices and looks up one from the other.
// of_platform_populate hands the children of a root to of_platform_bus_create, which makes the
// device through of_platform_device_create and goes down into a node's own children if the node
// matches the given bus table. The OF_POPULATED flag on the nodes is the state these share: it
// keeps a second pass from making the same device again.
const struct of_device_id of_default_bus_match_table[] = {
    {"", "", "simple-bus", nullptr},
    {"", "", "simple-mfd", nullptr},
    {},
};
}

namespace {

const char *basename_of(const char *full) { return full; }

// "<address>.<name>" for a node whose first "reg" translates; otherwise the node's full name,
// prefixed by ancestors' until one translates.
void make_bus_id(device *dev, device_node *node)
{
    // Collects the names of the nodes passed on the way up, joined by colons. A node "keys"
    // without "reg" under a node "gpio" translated to 0x600 ends as "600.gpio:keys".
    char name[128] = "";
    while (node->parent) {
        const __be32 *reg = (const __be32 *)of_get_property(node, "reg", nullptr);
        u64 addr = reg ? of_translate_address(node, reg) : OF_BAD_ADDR;
        char part[128];
        if (addr != OF_BAD_ADDR) {
            if (name[0])
                snprintf_k(part, sizeof(part), "%llx.%s:%s", addr, node->name, name);
            else
                snprintf_k(part, sizeof(part), "%llx.%s", addr, node->name);
            dev_set_name(dev, "%s", part);
            return;
        }
        if (name[0])
            snprintf_k(part, sizeof(part), "%s:%s", basename_of(node->full_name), name);
        else
            snprintf_k(part, sizeof(part), "%s", basename_of(node->full_name));
        // Both buffers hold 128 bytes and snprintf_k bounds part, so the copy fits.
        strcpy(name, part);
        node = node->parent;
    }
    dev_set_name(dev, "%s", name);
}

int of_platform_bus_create(device_node *bus, const of_device_id *matches, device *parent,
                           bool strict)
{
    // Nodes without "compatible" are passed over together with their subtree.
    if (strict && !of_get_property(bus, "compatible", nullptr))
        return 0;
    if (of_node_check_flag(bus, OF_POPULATED))
        return 0;
    platform_device *dev = of_platform_device_create(bus, nullptr, parent);
    // The device exists by now whether or not the node is a bus; the match decides only about its
    // children. A node that gets no device counts as success, so its siblings are still visited.
    if (!dev || !of_match_node(matches, bus))
        return 0;
    device_node *child;
    for_each_child_of_node(bus, child)
    {
        int rc = of_platform_bus_create(child, matches, &dev->dev, strict);
        if (rc)
            return rc;
    }
    return 0;
}

} // namespace

extern "C" const struct of_device_id *of_match_device(const struct of_device_id *matches,
                                                      const struct device *dev)
{
    if (!matches || !dev->of_node)
        return nullptr;
    return of_match_node(matches, dev->of_node);
}

extern "C" const void *of_device_get_match_data(const struct device *dev)
{
    const of_device_id *m = dev->driver ? of_match_device(dev->driver->of_match_table, dev) : nullptr;
    return m ? m->data : nullptr;
}

extern "C" struct platform_device *of_platform_device_create(struct device_node *np,
                                                             const char *bus_id,
                                                             struct device *parent)
{
    if (!of_device_is_available(np) || of_node_check_flag(np, OF_POPULATED))
        return nullptr;
    platform_device *pdev = platform_device_alloc("", PLATFORM_DEVID_NONE);
    if (!pdev)
        return nullptr;
    // The number of "reg" entries is found by translating until one fails, so that a single array
    // can be sized for memory and interrupts together.
    int nreg = 0, nirq = of_irq_count(np);
    resource tmp;
    while (of_address_to_resource(np, nreg, &tmp) == 0)
        nreg++;
    if (nreg + nirq) {
        resource *res = (resource *)kzalloc(sizeof(resource) * (nreg + nirq), GFP_KERNEL);
        for (int i = 0; i < nreg; i++)
            of_address_to_resource(np, i, &res[i]);
        for (int i = 0; i < nirq; i++) {
            unsigned int virq = irq_of_parse_and_map(np, i);
            // Interrupts follow the memory entries: with two "reg" entries and one interrupt, the
            // interrupt is at index 2.
            res[nreg + i].start = res[nreg + i].end = virq;
            res[nreg + i].flags = IORESOURCE_IRQ;
            res[nreg + i].name = np->full_name;
        }
        pdev->resource = res;
        pdev->num_resources = (u32)(nreg + nirq);
    }
    pdev->dev.of_node = of_node_get(np);
    pdev->dev.parent = parent;
    // One mask shared by the devices made here, as dma_mask is a pointer: a write through one
    // device's pointer shows in the others.
    static u64 dma_mask = 0xffffffffull;
    pdev->dev.dma_mask = &dma_mask;
    pdev->dev.coherent_dma_mask = 0xffffffffull;
    if (bus_id)
        dev_set_name(&pdev->dev, "%s", bus_id);
    else
        make_bus_id(&pdev->dev, np);
    // Taken after the naming above, since it replaces the empty name given at allocation with the
    // device's final one.
    pdev->name = dev_name(&pdev->dev);
    // Set before the add, so that code run by the add which comes back to this node finds it
    // taken. A failed add clears it again and leaves the node open to a later attempt.
    of_node_set_flag(np, OF_POPULATED);
    if (platform_device_add(pdev)) {
        of_node_clear_flag(np, OF_POPULATED);
        platform_device_put(pdev);
        return nullptr;
    }
    return pdev;
}

extern "C" struct platform_device *of_find_device_by_node(struct device_node *np)
{
    device *d = bus_find_device_by_of_node(&platform_bus_type, np);
    return d ? to_platform_device(d) : nullptr;
}

extern "C" int of_platform_populate(struct device_node *root, const struct of_device_id *matches,
                                    const void *lookup, struct device *parent)
{
    (void)lookup;
    // Either way a reference is held on the root, which the put at the end drops.
    root = root ? of_node_get(root) : of_find_node_by_path("/");
    if (!root)
        return -EINVAL;
    int rc = 0;
    device_node *child;
    for_each_child_of_node(root, child)
    {
        rc = of_platform_bus_create(child, matches, parent, true);
        if (rc) {
            of_node_put(child);
            break;
        }
    }
    of_node_set_flag(root, OF_POPULATED);
    of_node_put(root);
    return rc;
}

extern "C" int of_platform_bus_probe(struct device_node *root, const struct of_device_id *matches,
                                     struct device *parent)
{
    return of_platform_populate(root, matches, nullptr, parent);
}

EXPORT_SYMBOL(of_match_device);
EXPORT_SYMBOL(of_device_get_match_data);
EXPORT_SYMBOL(of_find_device_by_node);
EXPORT_SYMBOL(of_platform_populate);
