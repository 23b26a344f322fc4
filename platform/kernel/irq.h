// Interrupts: virtual interrupt numbers, irq domains (the CPU controller's legacy domain and the
// GIC's), the device-tree interrupt parser and request_irq. Interrupts are raised by tests or
// models through generic_handle_irq.
#pragma once

#include "platform/kernel/types.h"

struct device_node;
struct of_phandle_args;
struct device;

typedef int irqreturn_t;
#define IRQ_NONE 0
#define IRQ_HANDLED 1
#define IRQ_WAKE_THREAD 2
typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);

#define IRQF_SHARED 0x00000080u
#define IRQ_TYPE_NONE 0
#define IRQ_TYPE_EDGE_RISING 1
#define IRQ_TYPE_EDGE_FALLING 2
#define IRQ_TYPE_LEVEL_HIGH 4
#define IRQ_TYPE_LEVEL_LOW 8

#define NR_IRQS 256
#define MIPS_CPU_IRQ_BASE 0
// GIC specifier cell 0: shared or local interrupt.
#define GIC_SHARED 0
#define GIC_LOCAL 1
#define GIC_LOCAL_INT_TIMER 1
#define GIC_LOCAL_INT_PERFCTR 2
#define GIC_NUM_LOCAL_INTRS 7
// GIC hardware numbers: local interrupts first, then the shared ones.
#define GIC_LOCAL_TO_HWIRQ(x) (x)
#define GIC_SHARED_TO_HWIRQ(x) (GIC_NUM_LOCAL_INTRS + (x))

struct irq_domain;

struct irq_domain_ops {
    // Turns a specifier into a hardware number and trigger type.
    int (*xlate)(struct irq_domain *d, struct device_node *node, const u32 *intspec,
                 unsigned int intsize, ulong32 *out_hwirq, unsigned int *out_type);
};

struct irq_domain {
    const char *name;
    struct device_node *of_node;
    const struct irq_domain_ops *ops;
    void *host_data;
    u32 size;
    int legacy_first; // legacy domains: hwirq n is virq legacy_first + n; else -1
    int *revmap;      // hwirq -> virq (0: none) for linear domains
    struct irq_domain *next;
};

extern "C" {
struct irq_domain *irq_domain_add_linear(struct device_node *of_node, unsigned int size,
                                         const struct irq_domain_ops *ops, void *host_data);
struct irq_domain *irq_domain_add_legacy(struct device_node *of_node, unsigned int size,
                                         unsigned int first_irq, ulong32 first_hwirq,
                                         const struct irq_domain_ops *ops, void *host_data);
struct irq_domain *irq_find_host(struct device_node *node);
unsigned int irq_create_mapping(struct irq_domain *domain, ulong32 hwirq);
unsigned int irq_find_mapping(struct irq_domain *domain, ulong32 hwirq);
unsigned int irq_create_of_mapping(struct of_phandle_args *irq_data);
// The node's interrupt parent ("interrupt-parent" of the node or an ancestor).
struct device_node *of_irq_find_parent(struct device_node *child);
int of_irq_parse_one(struct device_node *device, int index, struct of_phandle_args *out_irq);
unsigned int irq_of_parse_and_map(struct device_node *dev, int index);
int of_irq_count(struct device_node *dev);
ulong32 irqd_get_trigger_type_of(unsigned int virq);

int request_irq(unsigned int irq, irq_handler_t handler, ulong32 flags, const char *name,
                void *dev);
int devm_request_irq(struct device *dev, unsigned int irq, irq_handler_t handler, ulong32 flags,
                     const char *name, void *dev_id);
const void *free_irq(unsigned int irq, void *dev_id);
void enable_irq(unsigned int irq);
void disable_irq(unsigned int irq);
// Runs the handlers of a virtual interrupt (as the interrupt entry would); 0 or -EINVAL.
int generic_handle_irq(unsigned int irq);

// The controllers of the device tree: CPU interrupt controller, then the GIC.
void irqchip_init(void);
// GIC state: its mapped base (0 without a GIC), the CPU vectors it must not use, its local
// interrupts' numbers and the timer frequency from its clock.
extern ulong32 mips_gic_base;
extern u32 gic_reserved_cpu_vectors;
extern u32 gic_frequency;
bool mips_gic_present(void);
unsigned int gic_get_c0_compare_int(void);
unsigned int gic_get_c0_perfcount_int(void);
// The platform's timer probe: the device tree's timers (the GIC timer).
void timer_probe(void);
}

// Forgets every domain, mapping and handler (tests).
void kx_irq_reset();
