// Interrupt chips and flow handlers, as on the platform: a chip record per interrupt with its
// slots (enable, disable, acknowledge, mask, mask-and-acknowledge, unmask, end of interrupt), the
// per-CPU, edge and level flow handlers, static actions (setup_irq) for cascades, and the CPU
// interrupt controller's set-up for lines 0-7.
#pragma once

#include "platform/kernel/irq.h"

struct irq_chip;

struct irq_data {
    unsigned int irq;
    ulong32 hwirq;
    struct irq_chip *chip;
    void *chip_data;
};

struct irq_chip {
    const char *name;
    void (*irq_enable)(struct irq_data *data);
    void (*irq_disable)(struct irq_data *data);
    void (*irq_ack)(struct irq_data *data);
    void (*irq_mask)(struct irq_data *data);
    void (*irq_mask_ack)(struct irq_data *data);
    void (*irq_unmask)(struct irq_data *data);
    void (*irq_eoi)(struct irq_data *data);
};

struct irq_desc;
typedef void (*irq_flow_handler_t)(struct irq_desc *desc);

// A statically allocated action (cascades set up before the allocator would be used).
struct irqaction {
    irq_handler_t handler;
    ulong32 flags;
    const char *name;
    void *dev_id;
};

extern "C" {
void irq_set_chip_and_handler(unsigned int irq, struct irq_chip *chip, irq_flow_handler_t handle);
void irq_set_chip_data(unsigned int irq, void *data);
int setup_irq(unsigned int irq, struct irqaction *act);

void handle_level_irq(struct irq_desc *desc);
void handle_edge_irq(struct irq_desc *desc);
void handle_percpu_irq(struct irq_desc *desc);

// The platform's CPU interrupt controller: lines 0-7, chip "MIPS" (mask and unmask in Status),
// per-CPU handler.
void mips_cpu_irq_init(void);

struct irq_chip *irq_get_chip(unsigned int irq);
}

// Tests: the flow handler and the first action's name of an interrupt.
irq_flow_handler_t kx_irq_get_handler(unsigned int irq);
const char *kx_irq_action_name(unsigned int irq);
