// The panic notifier list, attached to panic's hook at start-up.
#include "platform/kernel/panic_notifier.h"

#include "platform/kernel/bug.h"

ATOMIC_NOTIFIER_HEAD(panic_notifier_list);

namespace {

void call_panic_notifiers(const char *msg)
{
    atomic_notifier_call_chain(&panic_notifier_list, 0, (void *)msg);
}

struct attach_panic_notifiers {
    attach_panic_notifiers() { kx_panic_hook = call_panic_notifiers; }
} g_attach;

} // namespace
