// Clocks as far as the device tree gives them: fixed clocks ("fixed-clock" with
// "clock-frequency"), looked up through "clocks" phandles.
#pragma once

#include "platform/kernel/types.h"

struct device;
struct device_node;

struct clk {
    const char *name;
    ulong32 rate;
    struct device_node *np;
    int enable_count;
};

extern "C" {
// Registers every fixed clock of the tree that has a rate (the platform's clock set-up).
void of_clk_init(const void *matches);
struct clk *of_clk_get(struct device_node *np, int index);
struct clk *of_clk_get_by_name(struct device_node *np, const char *name);
struct clk *clk_get(struct device *dev, const char *id);
struct clk *devm_clk_get(struct device *dev, const char *id);
void clk_put(struct clk *clk);
ulong32 clk_get_rate(struct clk *clk);
int clk_prepare_enable(struct clk *clk);
void clk_disable_unprepare(struct clk *clk);
}

void kx_clk_reset();
