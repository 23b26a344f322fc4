// The live device tree and its queries.
#include "platform/kernel/of.h"

#include <cstdlib>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"

void kx_of_proc_reset();
void kx_of_fdt_reset();

extern "C" {
struct device_node *of_root;
}

namespace {

// Depth-first successor of `np` over the whole tree.
device_node *next_in_tree(device_node *np)
{
    if (np->child)
        return np->child;
    while (np) {
        if (np->sibling)
            return np->sibling;
        np = np->parent;
    }
    return nullptr;
}

device_node *first_after(device_node *from) { return from ? next_in_tree(from) : of_root; }

// Child of `parent` whose full name (or name, when the component has no unit address) matches.
device_node *child_by_component(device_node *parent, const char *comp, size_t len)
{
    bool has_unit = memchr(comp, '@', len) != nullptr;
    for (device_node *c = parent->child; c; c = c->sibling) {
        const char *n = has_unit ? c->full_name : c->name;
        if (strlen(n) == len && !memcmp(n, comp, len))
            return c;
    }
    return nullptr;
}

void free_props(property *p)
{
    while (p) {
        property *next = p->next;
        if (p->kx_alloc) {
            kfree(p->name);
            kfree(p->value);
            kfree(p);
        }
        p = next;
    }
}

void free_node(device_node *np)
{
    while (np) {
        device_node *next = np->sibling;
        free_node(np->child);
        free_props(np->properties);
        free_props(np->deadprops);
        kfree(np->name);
        kfree(np->full_name);
        kfree(np);
        np = next;
    }
}

} // namespace

extern "C" struct device_node *kx_of_new_node(struct device_node *parent, const char *full_name)
{
    device_node *np = (device_node *)kzalloc(sizeof(*np), GFP_KERNEL);
    np->full_name = kstrdup(full_name, GFP_KERNEL);
    const char *at = strchr(full_name, '@');
    size_t n = at ? (size_t)(at - full_name) : strlen(full_name);
    char *name = (char *)kzalloc(n + 1, GFP_KERNEL);
    memcpy(name, full_name, n);
    np->name = name;
    np->refcount = 1;
    np->parent = parent;
    if (parent) {
        device_node **link = &parent->child;
        while (*link)
            link = &(*link)->sibling;
        *link = np;
    } else if (!of_root) {
        of_root = np;
    }
    return np;
}

extern "C" struct property *kx_of_set_property(struct device_node *np, const char *name,
                                               const void *value, int length)
{
    property *p = of_find_property(np, name, nullptr);
    if (p && !p->kx_alloc) {
        of_remove_property(np, p);
        p = nullptr;
    }
    if (p) {
        kfree(p->value);
    } else {
        p = (property *)kzalloc(sizeof(*p), GFP_KERNEL);
        p->name = kstrdup(name, GFP_KERNEL);
        p->kx_alloc = 1;
        property **link = &np->properties;
        while (*link)
            link = &(*link)->next;
        *link = p;
    }
    p->length = length;
    p->value = kmalloc(length ? length : 1, GFP_KERNEL);
    if (length)
        memcpy(p->value, value, length);
    if (!strcmp(name, "phandle") && length == 4)
        np->phandle = be32_to_cpup_of(value);
    return p;
}

extern "C" void kx_of_reset(void)
{
    kx_of_proc_reset();
    kx_of_fdt_reset();
    free_node(of_root);
    of_root = nullptr;
}

extern "C" struct device_node *of_find_node_by_path(const char *path)
{
    if (!of_root || !path || path[0] != '/')
        return nullptr;
    device_node *np = of_root;
    const char *p = path + 1;
    while (*p && np) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len)
            np = child_by_component(np, p, len);
        p += len;
        if (*p == '/')
            p++;
    }
    return of_node_get(np);
}

extern "C" struct device_node *of_find_node_by_name(struct device_node *from, const char *name)
{
    for (device_node *np = first_after(from); np; np = next_in_tree(np))
        if (!strcmp(np->name, name))
            return of_node_get(np);
    return nullptr;
}

extern "C" struct device_node *of_find_compatible_node(struct device_node *from, const char *type,
                                                       const char *compat)
{
    (void)type;
    for (device_node *np = first_after(from); np; np = next_in_tree(np))
        if (of_device_is_compatible(np, compat))
            return of_node_get(np);
    return nullptr;
}

extern "C" struct device_node *of_find_node_by_phandle(u32 handle)
{
    if (!handle)
        return nullptr;
    for (device_node *np = of_root; np; np = next_in_tree(np))
        if (np->phandle == handle)
            return of_node_get(np);
    return nullptr;
}

extern "C" struct device_node *of_get_parent(const struct device_node *node)
{
    return node ? of_node_get(node->parent) : nullptr;
}

extern "C" struct device_node *of_get_next_child(const struct device_node *node,
                                                 struct device_node *prev)
{
    if (!node)
        return nullptr;
    return of_node_get(prev ? prev->sibling : node->child);
}

extern "C" struct device_node *of_get_next_available_child(const struct device_node *node,
                                                           struct device_node *prev)
{
    device_node *c = of_get_next_child(node, prev);
    while (c && !of_device_is_available(c))
        c = of_get_next_child(node, c);
    return c;
}

extern "C" struct device_node *of_get_child_by_name(const struct device_node *node,
                                                    const char *name)
{
    device_node *c;
    for_each_child_of_node(node, c)
        if (of_node_name_eq(c, name))
            return c;
    return nullptr;
}

extern "C" struct device_node *of_node_get(struct device_node *node)
{
    if (node)
        node->refcount++;
    return node;
}

extern "C" void of_node_put(struct device_node *node)
{
    if (node)
        node->refcount--;
}

extern "C" bool of_node_name_eq(const struct device_node *np, const char *name)
{
    return np && !strcmp(np->name, name);
}

extern "C" struct property *of_find_property(const struct device_node *np, const char *name,
                                             int *lenp)
{
    if (!np)
        return nullptr;
    for (property *p = np->properties; p; p = p->next)
        if (!strcmp(p->name, name)) {
            if (lenp)
                *lenp = p->length;
            return p;
        }
    return nullptr;
}

extern "C" const void *of_get_property(const struct device_node *node, const char *name, int *lenp)
{
    property *p = of_find_property(node, name, lenp);
    return p ? p->value : nullptr;
}

extern "C" int of_property_read_u32_index(const struct device_node *np, const char *propname,
                                          u32 index, u32 *out_value)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    if (!p->value)
        return -ENODATA;
    if ((u32)p->length < (index + 1) * 4)
        return -EOVERFLOW;
    *out_value = be32_to_cpup_of((const u8 *)p->value + index * 4);
    return 0;
}

extern "C" int of_property_read_u32_array(const struct device_node *np, const char *propname,
                                          u32 *out_values, size_t sz)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    if ((size_t)p->length < sz * 4)
        return -EOVERFLOW;
    for (size_t i = 0; i < sz; i++)
        out_values[i] = be32_to_cpup_of((const u8 *)p->value + i * 4);
    return 0;
}

extern "C" int of_property_read_u32(const struct device_node *np, const char *propname,
                                    u32 *out_value)
{
    return of_property_read_u32_index(np, propname, 0, out_value);
}

extern "C" int of_property_read_string(const struct device_node *np, const char *propname,
                                       const char **out_string)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    if (!p->length || strnlen((const char *)p->value, p->length) >= (size_t)p->length)
        return -EILSEQ;
    *out_string = (const char *)p->value;
    return 0;
}

extern "C" int of_property_read_string_index(const struct device_node *np, const char *propname,
                                             int index, const char **output)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    const char *s = (const char *)p->value, *end = s + p->length;
    for (int i = 0; s < end; i++) {
        size_t l = strnlen(s, end - s);
        if (s + l >= end)
            return -EILSEQ;
        if (i == index) {
            *output = s;
            return 0;
        }
        s += l + 1;
    }
    return -ENODATA;
}

extern "C" int of_property_count_strings(const struct device_node *np, const char *propname)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    int n = 0;
    for (const char *s = (const char *)p->value, *end = s + p->length; s < end;
         s += strnlen(s, end - s) + 1)
        n++;
    return n;
}

extern "C" int of_property_match_string(const struct device_node *np, const char *propname,
                                        const char *string)
{
    property *p = of_find_property(np, propname, nullptr);
    if (!p)
        return -EINVAL;
    int i = 0;
    for (const char *s = (const char *)p->value, *end = s + p->length; s < end;
         s += strnlen(s, end - s) + 1, i++)
        if (!strcmp(s, string))
            return i;
    return -ENODATA;
}

extern "C" bool of_property_read_bool(const struct device_node *np, const char *propname)
{
    return of_find_property(np, propname, nullptr) != nullptr;
}

extern "C" struct device_node *of_parse_phandle(const struct device_node *np,
                                                const char *phandle_name, int index)
{
    u32 h;
    if (index < 0 || of_property_read_u32_index(np, phandle_name, index, &h))
        return nullptr;
    return of_find_node_by_phandle(h);
}

extern "C" int of_device_is_compatible(const struct device_node *device, const char *compat)
{
    if (!device || !compat)
        return 0;
    return of_property_match_string(device, "compatible", compat) >= 0;
}

extern "C" bool of_device_is_available(const struct device_node *device)
{
    if (!device)
        return false;
    const char *status;
    if (of_property_read_string(device, "status", &status))
        return true;
    return !strcmp(status, "okay") || !strcmp(status, "ok");
}

extern "C" int of_machine_is_compatible(const char *compat)
{
    return of_device_is_compatible(of_root, compat);
}

extern "C" int of_add_property(struct device_node *np, struct property *prop)
{
    if (of_find_property(np, prop->name, nullptr))
        return -EEXIST;
    prop->next = nullptr;
    property **link = &np->properties;
    while (*link)
        link = &(*link)->next;
    *link = prop;
    kx_of_proc_add_prop(np, prop);
    return 0;
}

extern "C" int of_remove_property(struct device_node *np, struct property *prop)
{
    if (!np || !prop)
        return -ENODEV;
    for (property **link = &np->properties; *link; link = &(*link)->next)
        if (*link == prop) {
            *link = prop->next;
            prop->next = np->deadprops;
            np->deadprops = prop;
            kx_of_proc_remove_prop(np, prop);
            return 0;
        }
    return -ENODEV;
}

extern "C" int of_update_property(struct device_node *np, struct property *newprop)
{
    property *old = of_find_property(np, newprop->name, nullptr);
    if (old)
        of_remove_property(np, old);
    return of_add_property(np, newprop);
}

EXPORT_SYMBOL(of_find_node_by_path);
EXPORT_SYMBOL(of_find_node_by_name);
EXPORT_SYMBOL(of_find_compatible_node);
EXPORT_SYMBOL(of_get_next_child);
EXPORT_SYMBOL(of_get_child_by_name);
EXPORT_SYMBOL(of_node_get);
EXPORT_SYMBOL(of_node_put);
EXPORT_SYMBOL(of_find_property);
EXPORT_SYMBOL(of_get_property);
EXPORT_SYMBOL(of_property_read_u32);
EXPORT_SYMBOL(of_property_read_u32_index);
EXPORT_SYMBOL(of_property_read_u32_array);
EXPORT_SYMBOL(of_property_read_string);
EXPORT_SYMBOL(of_device_is_compatible);
EXPORT_SYMBOL(of_device_is_available);
EXPORT_SYMBOL(of_machine_is_compatible);
EXPORT_SYMBOL(of_parse_phandle);

extern "C" bool of_node_check_flag(const struct device_node *n, unsigned long flag)
{
    return n && (n->_flags & (1u << flag));
}
extern "C" void of_node_set_flag(struct device_node *n, unsigned long flag) { n->_flags |= 1u << flag; }
extern "C" void of_node_clear_flag(struct device_node *n, unsigned long flag)
{
    n->_flags &= ~(1u << flag);
}

extern "C" const struct of_device_id *of_match_node(const struct of_device_id *matches,
                                                    const struct device_node *node)
{
    if (!matches || !node)
        return nullptr;
    for (; matches->name[0] || matches->type[0] || matches->compatible[0]; matches++) {
        if (matches->compatible[0] && of_device_is_compatible(node, matches->compatible))
            return matches;
        if (!matches->compatible[0] && matches->name[0] && of_node_name_eq(node, matches->name))
            return matches;
    }
    return nullptr;
}

extern "C" struct device_node *of_find_matching_node_and_match(struct device_node *from,
                                                               const struct of_device_id *matches,
                                                               const struct of_device_id **match)
{
    for (device_node *np = first_after(from); np; np = next_in_tree(np)) {
        const of_device_id *m = of_match_node(matches, np);
        if (m) {
            if (match)
                *match = m;
            return of_node_get(np);
        }
    }
    return nullptr;
}

EXPORT_SYMBOL(of_match_node);
EXPORT_SYMBOL(of_get_next_available_child);
EXPORT_SYMBOL(of_property_read_string_index);
EXPORT_SYMBOL(of_property_count_strings);
EXPORT_SYMBOL(of_property_match_string);
EXPORT_SYMBOL(of_find_node_by_phandle);
EXPORT_SYMBOL(of_get_parent);
