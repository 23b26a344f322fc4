// The live device tree: nodes and properties in memory, with the platform's queries and edits.
// Property values are stored as in the flattened tree: big-endian cells, NUL-terminated strings.
#pragma once

#include "platform/kernel/types.h"

struct proc_dir_entry;

#ifndef __iomem
#define __iomem
#endif

struct property {
    char *name;
    int length;
    void *value;
    struct property *next;
    u32 kx_alloc;   // 1 when the tree allocated the record (static records are never freed)
};

// A firmware node. Device-tree nodes are the only kind of firmware node here, so the handle
// carries nothing: it stands for the node it is embedded in.
struct fwnode_handle {
    u8 kx_unused;
};

struct device_node {
    const char *name;       // node name without the unit address
    const char *full_name;  // "name@unit" as written in the tree
    u32 phandle;
    struct property *properties;
    struct property *deadprops;  // removed properties stay allocated, as on the platform
    struct device_node *parent;
    struct device_node *child;
    struct device_node *sibling;
    int refcount;
    void *data;
    u32 _flags;                      // OF_POPULATED ...
    struct proc_dir_entry *kx_proc;  // the node's /proc/device-tree directory, once made
    struct fwnode_handle fwnode;
};

static inline struct fwnode_handle *of_fwnode_handle(struct device_node *np)
{
    return np ? &np->fwnode : nullptr;
}
static inline bool is_of_node(const struct fwnode_handle *fwnode) { return fwnode != nullptr; }
static inline struct device_node *to_of_node(struct fwnode_handle *fwnode)
{
    return fwnode ? (struct device_node *)((char *)fwnode - offsetof(struct device_node, fwnode))
                  : nullptr;
}

#define OF_POPULATED 3
#define OF_BAD_ADDR (~0ull)
#define MAX_PHANDLE_ARGS 16

// A phandle and its argument cells (GPIO, clock, reset and interrupt specifiers).
struct of_phandle_args {
    struct device_node *np;
    int args_count;
    u32 args[MAX_PHANDLE_ARGS];
};

struct of_device_id {
    char name[32];
    char type[32];
    char compatible[128];
    const void *data;
};

struct resource;

enum of_gpio_flags {
    OF_GPIO_ACTIVE_LOW = 0x1,
    OF_GPIO_SINGLE_ENDED = 0x2,
    OF_GPIO_OPEN_DRAIN = 0x4,
};

extern "C" {
extern struct device_node *of_root;

struct device_node *of_find_node_by_path(const char *path);
struct device_node *of_find_node_by_name(struct device_node *from, const char *name);
struct device_node *of_find_compatible_node(struct device_node *from, const char *type,
                                            const char *compat);
struct device_node *of_find_node_by_phandle(u32 handle);
struct device_node *of_get_parent(const struct device_node *node);
struct device_node *of_get_next_child(const struct device_node *node, struct device_node *prev);
struct device_node *of_get_next_available_child(const struct device_node *node,
                                                struct device_node *prev);
struct device_node *of_get_child_by_name(const struct device_node *node, const char *name);
struct device_node *of_node_get(struct device_node *node);
void of_node_put(struct device_node *node);
bool of_node_name_eq(const struct device_node *np, const char *name);

struct property *of_find_property(const struct device_node *np, const char *name, int *lenp);
const void *of_get_property(const struct device_node *node, const char *name, int *lenp);
int of_property_read_u32_index(const struct device_node *np, const char *propname, u32 index,
                               u32 *out_value);
int of_property_read_u32_array(const struct device_node *np, const char *propname,
                               u32 *out_values, size_t sz);
int of_property_read_u32(const struct device_node *np, const char *propname, u32 *out_value);
int of_property_read_string(const struct device_node *np, const char *propname,
                            const char **out_string);
int of_property_read_string_index(const struct device_node *np, const char *propname, int index,
                                  const char **output);
int of_property_count_strings(const struct device_node *np, const char *propname);
int of_property_match_string(const struct device_node *np, const char *propname,
                             const char *string);
bool of_property_read_bool(const struct device_node *np, const char *propname);
struct device_node *of_parse_phandle(const struct device_node *np, const char *phandle_name,
                                     int index);

int of_device_is_compatible(const struct device_node *device, const char *compat);
bool of_device_is_available(const struct device_node *device);
int of_machine_is_compatible(const char *compat);

// Edits. of_add_property refuses (-EEXIST) a name the node already carries.
int of_add_property(struct device_node *np, struct property *prop);
int of_remove_property(struct device_node *np, struct property *prop);
int of_update_property(struct device_node *np, struct property *newprop);

// Building a tree (the unflattening and tests): a new child of `parent` (NULL: a new root,
// which becomes of_root when none is set), and a property copied from `value`.
struct device_node *kx_of_new_node(struct device_node *parent, const char *full_name);
struct property *kx_of_set_property(struct device_node *np, const char *name, const void *value,
                                    int length);
// Drops the whole live tree (tests).
void kx_of_reset(void);

// Flattened tree: the blob the kernel booted with, the early scan of it (machine name), and the
// unflattening into the live tree (the copy variant first copies the blob into allocated memory).
extern void *initial_boot_params;
bool early_init_dt_scan(void *params);
const char *of_flat_dt_get_machine_name(void);
void __dt_setup_arch(void *bph);
void unflatten_device_tree(void);
void unflatten_and_copy_device_tree(void);
// Builds a live tree from any blob (the root becomes of_root when none is set); NULL when the
// blob is not a valid flattened tree.
struct device_node *kx_of_unflatten(const void *blob);

bool of_node_check_flag(const struct device_node *n, unsigned long flag);
void of_node_set_flag(struct device_node *n, unsigned long flag);
void of_node_clear_flag(struct device_node *n, unsigned long flag);
const struct of_device_id *of_match_node(const struct of_device_id *matches,
                                         const struct device_node *node);
struct device_node *of_find_matching_node_and_match(struct device_node *from,
                                                    const struct of_device_id *matches,
                                                    const struct of_device_id **match);

// Addresses: cell counts, translation through every parent's "ranges" (OF_BAD_ADDR when a bus has
// no "ranges" or no range holds the address), and "reg" entries as resources and mappings.
int of_n_addr_cells(struct device_node *np);
int of_n_size_cells(struct device_node *np);
u64 of_translate_address(struct device_node *np, const __be32 *in_addr);
const __be32 *of_get_address(struct device_node *np, int index, u64 *size, unsigned int *flags);
int of_address_to_resource(struct device_node *np, int index, struct resource *r);
void __iomem *of_iomap(struct device_node *np, int index);
// The MIPS SoC support's mapping of the node compatible with `compat`; stops the kernel when the
// node or its registers are missing.
void __iomem *plat_of_remap_node(const char *compat);

// Phandle lists with argument cells ("#gpio-cells", "#reset-cells", ...).
int of_parse_phandle_with_args(const struct device_node *np, const char *list_name,
                               const char *cells_name, int index, struct of_phandle_args *out);
int of_count_phandle_with_args(const struct device_node *np, const char *list_name,
                               const char *cells_name);
// GPIO numbers from "<name>" lists: the controller's base plus the line; -EPROBE_DEFER while the
// controller has not announced its base.
int of_get_named_gpio_flags(struct device_node *np, const char *list_name, int index,
                            enum of_gpio_flags *flags);
int of_get_named_gpio(struct device_node *np, const char *list_name, int index);
int of_gpio_named_count(struct device_node *np, const char *list_name);
// Announces the global number of a GPIO controller's line 0 (the GPIO framework calls this).
void kx_of_gpio_set_base(struct device_node *controller, int base);

// /proc/device-tree: a directory per node, a file per property with its raw bytes; kept in step
// with property additions and removals once made.
int kx_of_proc_init(void);
void kx_of_proc_add_prop(struct device_node *np, struct property *prop);
void kx_of_proc_remove_prop(struct device_node *np, struct property *prop);
}

#define for_each_compatible_node(dn, type, compatible)                                     \
    for (dn = of_find_compatible_node(nullptr, type, compatible); dn;                      \
         dn = of_find_compatible_node(dn, type, compatible))

#define for_each_child_of_node(parent, child) \
    for (child = of_get_next_child(parent, nullptr); child; child = of_get_next_child(parent, child))
#define for_each_available_child_of_node(parent, child)                                 \
    for (child = of_get_next_available_child(parent, nullptr); child;                   \
         child = of_get_next_available_child(parent, child))

static inline u32 be32_to_cpup_of(const void *p)
{
    const u8 *b = (const u8 *)p;
    return (u32)b[0] << 24 | (u32)b[1] << 16 | (u32)b[2] << 8 | b[3];
}
