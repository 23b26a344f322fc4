// Interrupt domains, the device-tree interrupt parser, the CPU and GIC controllers' set-up and the
// handler table. Virtual numbers 0-7 are the CPU lines; the GIC's numbers are given out from 8.
#include "platform/kernel/irq.h"
#include "platform/kernel/irqchip.h"

#include <cstring>

#include "platform/kernel/clk.h"
#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/io.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

extern "C" {
// Takes an interrupt from its device-tree specifier to its handlers, with one descriptor per
// virtual number in descs as the shared state. of_irq_parse_one reads the cells,
// irq_create_of_mapping finds the parent's domain and has its xlate decode them, and
// irq_create_mapping picks the virtual number. request_irq then links handlers to that number, and
// generic_handle_irq runs them, through the flow handler if one is set. Domains are looked up by
// node, so irqchip_init must run before device interrupts are mapped. The mapping calls return 0
// for failure.
ulong32 mips_gic_base;
// Bit mask, one bit per vector: a reserved vector 7 sets 0x80.
u32 gic_reserved_cpu_vectors;
u32 gic_frequency;
}

namespace {

// One requested handler. name is kept as a pointer and not copied, so the string must outlive the
// request; dev_id is the key free_irq searches by.
struct irq_action {
    irq_handler_t handler;
    void *dev_id;
    const char *name;
    irq_action *next;
};

} // namespace

// irq_domain_add_legacy and irq_create_mapping fill this by position, so a change in field order
// must be carried into both. hwirq is held twice, here and in data, and the chip callbacks see
// only data.
struct irq_desc {
    irq_domain *domain;
    ulong32 hwirq;
    unsigned int type;
    // Nesting depth of disable_irq calls, not a flag.
    int disabled;
    irq_action *action;
    // Set once a domain or irq_set_chip_and_handler claims the number; until then request_irq and
    // generic_handle_irq refuse it.
    bool used;
    irq_flow_handler_t handle;
    irq_data data;
};

namespace {

irq_desc descs[NR_IRQS];
irq_domain *domains;
// Numbers are handed out upwards and not reused until kx_irq_reset. 8 to 255 leaves 248 for all
// linear domains together.
unsigned int next_virq = 8;
irq_domain *gic_domain;

// The first cell is the hardware number; a second, if present, is the trigger type, and further
// cells are ignored.
int onecell_xlate(irq_domain *, device_node *, const u32 *intspec, unsigned int size, ulong32 *hw,
                  unsigned int *type)
{
    if (size < 1)
        return -EINVAL;
    *hw = intspec[0];
    *type = size > 1 ? intspec[1] : IRQ_TYPE_NONE;
    return 0;
}

// Needs exactly three cells: kind, number, trigger type. Shared numbers are moved past the 7 local
// ones, so <0 31 4> gives hardware number 38 with type 4, while <1 1 0> gives 1.
int gic_xlate(irq_domain *, device_node *, const u32 *intspec, unsigned int size, ulong32 *hw,
              unsigned int *type)
{
    if (size != 3)
        return -EINVAL;
    if (intspec[0] == GIC_SHARED)
        *hw = GIC_SHARED_TO_HWIRQ(intspec[1]);
    else if (intspec[0] == GIC_LOCAL)
        *hw = GIC_LOCAL_TO_HWIRQ(intspec[1]);
    else
        return -EINVAL;
    *type = intspec[2];
    return 0;
}

const irq_domain_ops onecell_ops = {.xlate = onecell_xlate};
const irq_domain_ops gic_ops = {.xlate = gic_xlate};

irq_domain *new_domain(device_node *np, unsigned int size, const irq_domain_ops *ops, void *data)
{
    irq_domain *d = (irq_domain *)kzalloc(sizeof(*d), GFP_KERNEL);
    d->of_node = np;
    d->ops = ops;
    d->host_data = data;
    d->size = size;
    // -1 marks a linear domain; irq_domain_add_legacy overwrites it.
    d->legacy_first = -1;
    d->name = np ? np->full_name : "irq";
    d->next = domains;
    domains = d;
    return d;
}

// The next link is read after the handler returns, so a handler must not free its own action.
// Return values are ignored, and every handler on a shared line runs.
void run_actions(irq_desc *desc)
{
    for (irq_action *a = desc->action; a; a = a->next)
        a->handler((int)desc->data.irq, a->dev_id);
}

// Prefers the combined slot, so a chip that has it never gets the separate mask and ack calls.
void mask_ack(irq_chip *chip, irq_data *d)
{
    if (chip->irq_mask_ack) {
        chip->irq_mask_ack(d);
        return;
    }
    if (chip->irq_mask)
        chip->irq_mask(d);
    if (chip->irq_ack)
        chip->irq_ack(d);
}

// Enabling an interrupt with a chip: its enable slot, else its unmask slot.
void irq_startup(unsigned int irq)
{
    irq_chip *chip = descs[irq].data.chip;
    if (!chip)
        return;
    if (chip->irq_enable)
        chip->irq_enable(&descs[irq].data);
    else if (chip->irq_unmask)
        chip->irq_unmask(&descs[irq].data);
}

} // namespace

extern "C" struct irq_domain *irq_domain_add_linear(struct device_node *of_node, unsigned int size,
                                                    const struct irq_domain_ops *ops,
                                                    void *host_data)
{
    irq_domain *d = new_domain(of_node, size, ops ? ops : &onecell_ops, host_data);
    // Zeroed entries mean "not mapped yet". Size 0 still allocates one entry, though the size
    // checks keep it from being used.
    d->revmap = (int *)kzalloc(sizeof(int) * (size ? size : 1), GFP_KERNEL);
    return d;
}

// Claims its descriptors at once and rewrites them whole, dropping any chip, flow handler or
// action already set, so call it before those are installed. next_virq is not moved, so the range
// has to stay below 8.
extern "C" struct irq_domain *irq_domain_add_legacy(struct device_node *of_node, unsigned int size,
                                                    unsigned int first_irq, ulong32 first_hwirq,
                                                    const struct irq_domain_ops *ops,
                                                    void *host_data)
{
    irq_domain *d = new_domain(of_node, size, ops ? ops : &onecell_ops, host_data);
    d->legacy_first = (int)(first_irq - first_hwirq);
    for (unsigned int i = 0; i < size && first_irq + i < NR_IRQS; i++) {
        descs[first_irq + i] = {d, first_hwirq + i, 0, 0, nullptr, true, nullptr, {first_irq + i, first_hwirq + i, nullptr, nullptr}};
    }
    return d;
}

extern "C" struct irq_domain *irq_find_host(struct device_node *node)
{
    for (irq_domain *d = domains; d; d = d->next)
        if (d->of_node == node)
            return d;
    return nullptr;
}

// For a legacy domain the answer is pure arithmetic and revmap is not touched, as it is null
// there. Hardware number 0 of the CPU domain yields virtual number 0, the same value as "no
// mapping".
extern "C" unsigned int irq_find_mapping(struct irq_domain *domain, ulong32 hwirq)
{
    if (!domain || hwirq >= domain->size)
        return 0;
    if (domain->legacy_first >= 0)
        return (unsigned int)(domain->legacy_first + (int)hwirq);
    return (unsigned int)domain->revmap[hwirq];
}

extern "C" unsigned int irq_create_mapping(struct irq_domain *domain, ulong32 hwirq)
{
    if (!domain || hwirq >= domain->size)
        return 0;
    unsigned int virq = irq_find_mapping(domain, hwirq);
    // An existing mapping is returned as it is, so repeated calls give the same number. Legacy
    // domains must stop here even with 0, since they have no revmap to write to.
    if (virq || domain->legacy_first >= 0)
        return virq;
    if (next_virq >= NR_IRQS)
        return 0;
    virq = next_virq++;
    descs[virq] = {domain, hwirq, 0, 0, nullptr, true, nullptr, {virq, hwirq, nullptr, nullptr}};
    domain->revmap[hwirq] = (int)virq;
    return virq;
}

extern "C" unsigned int irq_create_of_mapping(struct of_phandle_args *irq_data)
{
    irq_domain *d = irq_find_host(irq_data->np);
    if (!d)
        return 0;
    ulong32 hw;
    unsigned int type;
    if (d->ops->xlate(d, irq_data->np, irq_data->args, (unsigned)irq_data->args_count, &hw, &type))
        return 0;
    unsigned int virq = irq_create_mapping(d, hw);
    // Set after the mapping because a fresh descriptor starts with type 0. Mapping the same
    // interrupt again replaces the type with the latest specifier's.
    if (virq)
        descs[virq].type = type;
    return virq;
}

extern "C" struct device_node *of_irq_find_parent(struct device_node *child)
{
    // Starts at the node itself, so its own property wins over an ancestor's.
    for (device_node *np = child; np; np = np->parent) {
        u32 ph;
        if (!of_property_read_u32(np, "interrupt-parent", &ph))
            return of_find_node_by_phandle(ph);
    }
    return nullptr;
}

extern "C" int of_irq_parse_one(struct device_node *device, int index,
                                struct of_phandle_args *out_irq)
{
    device_node *parent = of_irq_find_parent(device);
    if (!parent)
        return -EINVAL;
    u32 cells;
    // The upper bound keeps the copy below within out_irq->args.
    if (of_property_read_u32(parent, "#interrupt-cells", &cells) || !cells ||
        cells > MAX_PHANDLE_ARGS)
        return -EINVAL;
    int len;
    const void *intspec = of_get_property(device, "interrupts", &len);
    // The whole specifier must fit: with 3 cells, index 1 needs (1 + 1) * 3 * 4 = 24 bytes, and
    // its last cell is read at offset 20.
    if (!intspec || index < 0 || (u32)(index + 1) * cells * 4 > (u32)len)
        return -EINVAL;
    out_irq->np = parent;
    out_irq->args_count = (int)cells;
    for (u32 i = 0; i < cells; i++)
        out_irq->args[i] = be32_to_cpup_of((const u8 *)intspec + (index * cells + i) * 4);
    return 0;
}

extern "C" unsigned int irq_of_parse_and_map(struct device_node *dev, int index)
{
    of_phandle_args oirq;
    if (of_irq_parse_one(dev, index, &oirq))
        return 0;
    return irq_create_of_mapping(&oirq);
}

extern "C" int of_irq_count(struct device_node *dev)
{
    of_phandle_args oirq;
    int n = 0;
    // Counts until parsing fails, which happens at the end of "interrupts"; a node with no parent
    // or no such property gives 0.
    while (of_irq_parse_one(dev, n, &oirq) == 0)
        n++;
    return n;
}

extern "C" ulong32 irqd_get_trigger_type_of(unsigned int virq)
{
    return virq < NR_IRQS ? descs[virq].type : 0;
}

extern "C" int request_irq(unsigned int irq, irq_handler_t handler, ulong32 flags,
                           const char *name, void *dev)
{
    // 0 is refused because the mapping functions return it for failure, so an unchecked result
    // ends up here as -EINVAL.
    if (irq == 0 || irq >= NR_IRQS || !descs[irq].used || !handler)
        return -EINVAL;
    irq_desc &d = descs[irq];
    // A busy line needs IRQF_SHARED and a non-null dev, since dev is what tells the handlers apart
    // in free_irq.
    if (d.action && !((flags & IRQF_SHARED) && dev))
        return -EBUSY;
    irq_action *a = (irq_action *)kzalloc(sizeof(*a), GFP_KERNEL);
    *a = {handler, dev, name, nullptr};
    irq_action **link = &d.action;
    // Only the first handler starts the line. Later ones are appended, so handlers run in the
    // order they were requested.
    bool first = !*link;
    while (*link)
        link = &(*link)->next;
    *link = a;
    if (first)
        irq_startup(irq);
    return 0;
}

namespace {
struct devm_irq {
    unsigned int irq;
    void *dev_id;
};
// Runs on device teardown. It needs the same dev_id as the request, or free_irq would not find the
// action.
void devm_irq_release(void *p)
{
    devm_irq *r = (devm_irq *)p;
    free_irq(r->irq, r->dev_id);
    kfree(r);
}
} // namespace

extern "C" int devm_request_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
                                ulong32 flags, const char *name, void *dev_id)
{
    int ret = request_irq(irq, handler, flags, name, dev_id);
    if (ret)
        return ret;
    devm_irq *r = (devm_irq *)kmalloc(sizeof(*r), GFP_KERNEL);
    *r = {irq, dev_id};
    // If the action can't be registered, the helper runs devm_irq_release itself, so on error the
    // handler is already gone.
    return devm_add_action_or_reset(dev, devm_irq_release, r);
}

extern "C" const void *free_irq(unsigned int irq, void *dev_id)
{
    if (irq >= NR_IRQS)
        return nullptr;
    // Walks the links rather than the nodes, so the head and a later entry are unlinked the same
    // way. Only the first match is removed; null means there was none.
    for (irq_action **link = &descs[irq].action; *link; link = &(*link)->next)
        if ((*link)->dev_id == dev_id) {
            irq_action *a = *link;
            *link = a->next;
            // Read before kfree, because the name is the return value.
            const char *name = a->name;
            kfree(a);
            return name;
        }
    return nullptr;
}

extern "C" void enable_irq(unsigned int irq)
{
    // Only the call that brings the depth back to 0 starts the line: after two disables, the first
    // enable does nothing. An enable without a disable is ignored.
    if (irq < NR_IRQS && descs[irq].disabled > 0 && !--descs[irq].disabled)
        irq_startup(irq);
}

extern "C" void disable_irq(unsigned int irq)
{
    if (irq >= NR_IRQS)
        return;
    // Lazy, as on the platform: a chip without a disable slot is masked only when the interrupt
    // comes in while disabled (the flow handler leaves it masked then).
    if (!descs[irq].disabled++ && descs[irq].data.chip && descs[irq].data.chip->irq_disable)
        descs[irq].data.chip->irq_disable(&descs[irq].data);
}

extern "C" int generic_handle_irq(unsigned int irq)
{
    if (irq >= NR_IRQS || !descs[irq].used)
        return -EINVAL;
    // With a flow handler, the disabled check is left to it; without one, a disabled interrupt is
    // dropped and still returns 0.
    if (descs[irq].handle) {
        descs[irq].handle(&descs[irq]);
        return 0;
    }
    if (descs[irq].disabled)
        return 0;
    run_actions(&descs[irq]);
    return 0;
}

// Flow handlers and chips.

extern "C" void irq_set_chip_and_handler(unsigned int irq, struct irq_chip *chip,
                                         irq_flow_handler_t handle)
{
    if (irq >= NR_IRQS)
        return;
    irq_desc &d = descs[irq];
    d.used = true;
    d.handle = handle;
    d.data.irq = irq;
    // A number without a domain has no hardware number yet, so it uses its own; the chip callbacks
    // depend on this value.
    if (!d.domain)
        d.hwirq = irq;
    d.data.hwirq = d.hwirq;
    d.data.chip = chip;
}

extern "C" void irq_set_chip_data(unsigned int irq, void *data)
{
    if (irq < NR_IRQS)
        descs[irq].data.chip_data = data;
}

extern "C" struct irq_chip *irq_get_chip(unsigned int irq)
{
    return irq < NR_IRQS ? descs[irq].data.chip : nullptr;
}

extern "C" int setup_irq(unsigned int irq, struct irqaction *act)
{
    return request_irq(irq, act->handler, act->flags, act->name, act->dev_id);
}

// The line is masked while the handlers run, because a level stays asserted until they quiet the
// device and would otherwise fire again. If it is disabled or has no handler it stays masked, and
// irq_startup opens it again later.
extern "C" void handle_level_irq(struct irq_desc *desc)
{
    irq_chip *chip = desc->data.chip;
    mask_ack(chip, &desc->data);
    if (desc->disabled || !desc->action)
        return; // stays masked
    run_actions(desc);
    if (chip->irq_unmask)
        chip->irq_unmask(&desc->data);
}

extern "C" void handle_edge_irq(struct irq_desc *desc)
{
    irq_chip *chip = desc->data.chip;
    if (desc->disabled || !desc->action) {
        mask_ack(chip, &desc->data);
        return;
    }
    // Acknowledged before the handlers run, so an edge arriving meanwhile is latched anew and not
    // wiped by a late ack.
    if (chip->irq_ack)
        chip->irq_ack(&desc->data);
    run_actions(desc);
}

// Does not mask and does not look at the disabled depth. For the MIPS chip, which has no irq_ack,
// the only chip call is irq_eoi, which sets the line's enable bit again.
extern "C" void handle_percpu_irq(struct irq_desc *desc)
{
    irq_chip *chip = desc->data.chip;
    if (chip->irq_ack)
        chip->irq_ack(&desc->data);
    run_actions(desc);
    if (chip->irq_eoi)
        chip->irq_eoi(&desc->data);
}

namespace {

// The enable bits in Status start at bit 8, so hardware number 7 is bit 15.
void mips_cpu_irq_mask(irq_data *d) { clear_c0_status(1u << (STATUSB_IP0 + d->hwirq)); }
void mips_cpu_irq_unmask(irq_data *d) { set_c0_status(1u << (STATUSB_IP0 + d->hwirq)); }

irq_chip mips_cpu_irq_controller = {
    .name = "MIPS",
    .irq_mask = mips_cpu_irq_mask,
    .irq_mask_ack = mips_cpu_irq_mask,
    .irq_unmask = mips_cpu_irq_unmask,
    .irq_eoi = mips_cpu_irq_unmask,
};

} // namespace

extern "C" void mips_cpu_irq_init(void)
{
    // CAUSEF_IP covers the same bit positions in Status and Cause, so one mask closes all eight
    // lines and clears what is pending before the chips are installed.
    clear_c0_status(CAUSEF_IP);
    clear_c0_cause(CAUSEF_IP);
    irq_domain_add_legacy(nullptr, 8, MIPS_CPU_IRQ_BASE, 0, &onecell_ops, nullptr);
    for (unsigned int i = 0; i < 8; i++)
        irq_set_chip_and_handler(MIPS_CPU_IRQ_BASE + i, &mips_cpu_irq_controller,
                                 handle_percpu_irq);
}

irq_flow_handler_t kx_irq_get_handler(unsigned int irq)
{
    return irq < NR_IRQS ? descs[irq].handle : nullptr;
}

const char *kx_irq_action_name(unsigned int irq)
{
    return irq < NR_IRQS && descs[irq].action ? descs[irq].action->name : nullptr;
}

extern "C" bool mips_gic_present(void) { return mips_gic_base != 0; }

extern "C" void irqchip_init(void)
{
    device_node *np;
    for_each_compatible_node(np, nullptr, "mti,cpu-interrupt-controller")
    {
        // Keeps a repeated call from registering the node twice, which would also reset the eight
        // CPU descriptors.
        if (!irq_find_host(np))
            irq_domain_add_legacy(np, 8, MIPS_CPU_IRQ_BASE, 0, &onecell_ops, nullptr);
    }
    for_each_compatible_node(np, nullptr, "mti,gic")
    {
        if (irq_find_host(np))
            continue;
        resource res;
        if (of_address_to_resource(np, 0, &res)) {
            printk(KERN_ERR "Failed to get GIC memory range\n");
            continue;
        }
        u32 v;
        // Reads the list by index until the property runs out; a missing property leaves the mask
        // unchanged.
        for (int i = 0; !of_property_read_u32_index(np, "mti,reserved-cpu-vectors", i, &v); i++)
            gic_reserved_cpu_vectors |= 1u << v;
        mips_gic_base = kx_iomem_addr(ioremap(res.start, resource_size(&res)));
        // Hardware numbers run from 0 to 262: 7 local, then 256 shared.
        gic_domain = irq_domain_add_linear(np, GIC_NUM_LOCAL_INTRS + 256, &gic_ops, nullptr);
    }
}

// Creates the mapping on first use and returns the same number later. Without a GIC, gic_domain is
// null and the result is 0. The trigger type is not set here, only through a device-tree
// specifier.
extern "C" unsigned int gic_get_c0_compare_int(void)
{
    return irq_create_mapping(gic_domain, GIC_LOCAL_TO_HWIRQ(GIC_LOCAL_INT_TIMER));
}

extern "C" unsigned int gic_get_c0_perfcount_int(void)
{
    return irq_create_mapping(gic_domain, GIC_LOCAL_TO_HWIRQ(GIC_LOCAL_INT_PERFCTR));
}

extern "C" void timer_probe(void)
{
    device_node *np;
    for_each_compatible_node(np, nullptr, "mti,gic-timer")
    {
        if (!of_device_is_available(np))
            continue;
        // Called for its effect: it creates the timer's mapping and records its trigger type. This
        // needs the GIC domain from irqchip_init.
        irq_of_parse_and_map(np, 0);
        struct clk *clk = of_clk_get(np, 0);
        // The clock wins over "clock-frequency", which is read only when there is no clock. With
        // several timer nodes the last usable one sets gic_frequency.
        if (!IS_ERR(clk)) {
            gic_frequency = (u32)clk_get_rate(clk);
        } else if (of_property_read_u32(np, "clock-frequency", &gic_frequency)) {
            printk(KERN_ERR "GIC frequency not specified.\n");
            continue;
        }
        printk(KERN_INFO "GIC timer frequency %u Hz\n", gic_frequency);
    }
}

// Virtual numbers and domain pointers obtained earlier are invalid afterwards, and the CPU and GIC
// domains have to be set up again. Numbering restarts at 8, so each test sees the same numbers.
void kx_irq_reset()
{
    memset((void *)descs, 0, sizeof(descs));
    domains = nullptr;
    gic_domain = nullptr;
    next_virq = 8;
    mips_gic_base = 0;
    gic_reserved_cpu_vectors = 0;
    gic_frequency = 0;
}

EXPORT_SYMBOL(request_irq);
EXPORT_SYMBOL(free_irq);
EXPORT_SYMBOL(devm_request_irq);
EXPORT_SYMBOL(irq_of_parse_and_map);
EXPORT_SYMBOL(irq_create_mapping);
EXPORT_SYMBOL(irq_find_mapping);
EXPORT_SYMBOL(enable_irq);
EXPORT_SYMBOL(disable_irq);
