// Credentials of tasks and user namespaces. Each host thread is one task; it starts as root of the
// initial user namespace with every capability.
#include "platform/net/capability.h"

#include "platform/kernel/slab.h"

extern "C" {
struct user_namespace init_user_ns = {nullptr, 0, {0}, REFCOUNT_INIT(3)};
}

namespace {
thread_local struct cred task_cred = {{0}, CAP_FULL_SET, &init_user_ns};
} // namespace

extern "C" const struct cred *current_cred(void) { return &task_cred; }

extern "C" bool ns_capable(struct user_namespace *ns, int cap)
{
    const struct cred *cred = current_cred();
    for (;;) {
        if (ns == cred->user_ns)
            return (cred->cap_effective & CAP_TO_MASK(cap)) != 0;
        // A namespace at or above the task's own level cannot be one of its descendants.
        if (ns->level <= cred->user_ns->level)
            return false;
        // The owner of a child of its own namespace has every capability in it.
        if (ns->parent == cred->user_ns && uid_eq(ns->owner, cred->euid))
            return true;
        ns = ns->parent;
    }
}

extern "C" bool capable(int cap) { return ns_capable(&init_user_ns, cap); }

extern "C" struct user_namespace *kx_user_ns_create(struct user_namespace *parent, kuid_t owner)
{
    auto *ns = static_cast<struct user_namespace *>(kzalloc(sizeof(struct user_namespace), GFP_KERNEL));
    if (!ns)
        return nullptr;
    ns->parent = get_user_ns(parent);
    ns->level = parent->level + 1;
    ns->owner = owner;
    refcount_set(&ns->count, 1);
    return ns;
}

extern "C" struct user_namespace *get_user_ns(struct user_namespace *ns)
{
    if (ns)
        refcount_inc(&ns->count);
    return ns;
}

extern "C" void put_user_ns(struct user_namespace *ns)
{
    while (ns && ns != &init_user_ns && refcount_dec_and_test(&ns->count)) {
        struct user_namespace *parent = ns->parent;
        kfree(ns);
        ns = parent;
    }
}

extern "C" void kx_set_current_cred(kuid_t euid, kernel_cap_t caps, struct user_namespace *ns)
{
    task_cred.euid = euid;
    task_cred.cap_effective = caps;
    task_cred.user_ns = ns;
}
