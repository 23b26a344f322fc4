// The reset-controller framework: controllers register a record with operations; consumers get a
// control for a line named in their "resets"/"reset-names" and assert, deassert or pulse it.
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/types.h"

struct device;
struct device_node;
struct module;
struct of_phandle_args;
struct reset_controller_dev;

struct reset_control_ops {
    int (*reset)(struct reset_controller_dev *rcdev, ulong32 id);
    int (*assert)(struct reset_controller_dev *rcdev, ulong32 id);
    int (*deassert)(struct reset_controller_dev *rcdev, ulong32 id);
    int (*status)(struct reset_controller_dev *rcdev, ulong32 id);
};

struct reset_controller_dev {
    const struct reset_control_ops *ops;
    struct module *owner;
    struct list_head list;
    struct device_node *of_node;
    int of_reset_n_cells;
    int (*of_xlate)(struct reset_controller_dev *rcdev, const struct of_phandle_args *reset_spec);
    unsigned int nr_resets;
};

struct reset_control {
    struct reset_controller_dev *rcdev;
    unsigned int id;
};

extern "C" {
int reset_controller_register(struct reset_controller_dev *rcdev);
void reset_controller_unregister(struct reset_controller_dev *rcdev);

// The control of line `id` ("reset-names" entry; NULL: the first) of a node; an ERR_PTR when the
// node names no such line, or -EPROBE_DEFER while its controller is not registered.
struct reset_control *of_reset_control_get(struct device_node *node, const char *id);
struct reset_control *reset_control_get(struct device *dev, const char *id);
struct reset_control *devm_reset_control_get(struct device *dev, const char *id);
struct reset_control *devm_reset_control_get_exclusive(struct device *dev, const char *id);
void reset_control_put(struct reset_control *rstc);
int reset_control_reset(struct reset_control *rstc);
int reset_control_assert(struct reset_control *rstc);
int reset_control_deassert(struct reset_control *rstc);
int device_reset(struct device *dev);
}

// Registered controllers, newest first (tests).
struct reset_controller_dev *kx_reset_controller_find(struct device_node *np);
void kx_reset_reset();
