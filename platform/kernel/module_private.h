// What the loader keeps per loaded module beside the module record (loader-internal).
#pragma once

#include "platform/kernel/module.h"

struct kernel_param;

struct kx_module_private {
    u32 init_addr; // module addresses of init_module / cleanup_module, 0 when absent
    u32 exit_addr;
    bool had_init;
    struct kernel_symbol *exports;
    unsigned int nexports;
    struct kernel_param *params;
    unsigned int nparams;
    // Modules whose symbols this one uses; each holds a reference until this one goes.
    struct module **uses;
    unsigned int nuses;
    // The module's per-CPU block (its "kx_percpu" section), from __alloc_percpu; NULL when none.
    void *percpu;
    unsigned int percpu_index; // that section's index in the image, 0 when none
};

struct kx_module_private *kx_module_private_alloc(void);
// Drops the references on used modules and frees the record (NULL is ignored).
void kx_module_private_free(struct kx_module_private *priv);
// Records a use of owner, taking a reference the first time; false when owner cannot be used
// (still coming or already going).
bool kx_module_private_add_use(struct kx_module_private *priv, struct module *owner);
// Modules on the list that use mod; their first `max` entries go to users. Module lock held.
unsigned int kx_module_users(struct module *mod, struct module **users, unsigned int max);
