// The panic notifier list: panic calls it with event 0 and the panic message.
#pragma once

#include "platform/kernel/notifier.h"

extern "C" {
extern struct atomic_notifier_head panic_notifier_list;
}
