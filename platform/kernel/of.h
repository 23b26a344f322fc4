// The live device tree: nodes and properties in memory, with the platform's queries and edits.
// Property values are stored as in the flattened tree: big-endian cells, NUL-terminated strings.
#pragma once

#include "platform/kernel/types.h"

struct property {
    char *name;
    int length;
    void *value;
    struct property *next;
    u32 kx_alloc;   // 1 when the tree allocated the record (static records are never freed)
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
}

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
