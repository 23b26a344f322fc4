// The panic notifier list itself is not exported; these wrappers are the only way onto it.
#include "kernel/panic.h"

#include "platform/kernel/export.h"
#include "platform/kernel/panic_notifier.h"

int register_panic_notifier(struct notifier_block *nb)
{
    return atomic_notifier_chain_register(&panic_notifier_list, nb);
}
EXPORT_SYMBOL(register_panic_notifier);

int unregister_panic_notifier(struct notifier_block *nb)
{
    return atomic_notifier_chain_unregister(&panic_notifier_list, nb);
}
EXPORT_SYMBOL(unregister_panic_notifier);
