// The loader's per-module record: entry points, exports, parameters, per-CPU block and
// module-to-module uses.
#include "platform/kernel/module_private.h"

#include "platform/kernel/percpu.h"
#include "platform/kernel/slab.h"

struct kx_module_private *kx_module_private_alloc(void)
{
    return (struct kx_module_private *)kzalloc(sizeof(struct kx_module_private), GFP_KERNEL);
}

void kx_module_private_free(struct kx_module_private *priv)
{
    if (!priv)
        return;
    for (unsigned int i = 0; i < priv->nuses; i++)
        module_put(priv->uses[i]);
    kfree(priv->uses);
    kfree(priv->exports);
    kfree(priv->params);
    free_percpu(priv->percpu);
    kfree(priv);
}

bool kx_module_private_add_use(struct kx_module_private *priv, struct module *owner)
{
    for (unsigned int i = 0; i < priv->nuses; i++)
        if (priv->uses[i] == owner)
            return true;
    if (owner->state == MODULE_STATE_COMING || !try_module_get(owner))
        return false;
    auto **n = (struct module **)krealloc(priv->uses, (priv->nuses + 1) * sizeof(struct module *),
                                         GFP_KERNEL);
    if (!n) {
        module_put(owner);
        return false;
    }
    n[priv->nuses++] = owner;
    priv->uses = n;
    return true;
}

unsigned int kx_module_users(struct module *mod, struct module **users, unsigned int max)
{
    unsigned int count = 0;
    struct module *m;
    list_for_each_module(m) {
        auto *p = (struct kx_module_private *)m->loader_private;
        if (!p || m == mod)
            continue;
        for (unsigned int i = 0; i < p->nuses; i++) {
            if (p->uses[i] != mod)
                continue;
            if (count < max)
                users[count] = m;
            count++;
            break;
        }
    }
    return count;
}
