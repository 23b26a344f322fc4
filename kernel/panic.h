// Exported entry to the panic notifier list for modules outside the kernel.
#pragma once

#include "platform/kernel/notifier.h"

extern "C" {
// Adds nb to the panic notifier list; the chain's result (0).
int register_panic_notifier(struct notifier_block *nb);
// Removes nb; 0, or -ENOENT when nb is not on the list.
int unregister_panic_notifier(struct notifier_block *nb);
}
