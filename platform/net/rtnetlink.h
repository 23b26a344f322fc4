// The routing netlink lock (RTNL) that serialises configuration of the network stack.
#pragma once

#include "platform/kernel/bug.h"
#include "platform/kernel/printk.h"

extern "C" {
void rtnl_lock(void);
// Releases RTNL and sees to the teardown of devices unregistered under it.
void rtnl_unlock(void);
// Releases RTNL only.
void __rtnl_unlock(void);
int rtnl_trylock(void);
// Held by anybody (as on the platform: not necessarily by the caller).
int rtnl_is_locked(void);
bool lockdep_rtnl_is_held(void);
}

#define ASSERT_RTNL()                                                                          \
    WARN_ONCE(!rtnl_is_locked(), "RTNL: assertion failed at %s (%d)\n", __FILE__, __LINE__)

#define rtnl_dereference(p) (p)
