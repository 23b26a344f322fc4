// RTNL: one mutex; its unlock also finishes device unregistrations queued under it.
#include "platform/net/rtnetlink.h"

#include "platform/kernel/export.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/sched.h"

extern "C" void netdev_run_todo(void);

namespace {
DEFINE_MUTEX(rtnl_mutex);
} // namespace

extern "C" void rtnl_lock(void) { mutex_lock(&rtnl_mutex); }

extern "C" void rtnl_unlock(void)
{
    // Teardown of unregistered devices runs with the lock released, as on the platform.
    mutex_unlock(&rtnl_mutex);
    netdev_run_todo();
}

extern "C" int rtnl_trylock(void) { return mutex_trylock(&rtnl_mutex); }
extern "C" int rtnl_is_locked(void) { return mutex_is_locked(&rtnl_mutex); }
extern "C" bool lockdep_rtnl_is_held(void) { return __mutex_owner(&rtnl_mutex) == get_current(); }

EXPORT_SYMBOL(rtnl_lock);
EXPORT_SYMBOL(rtnl_unlock);
EXPORT_SYMBOL(rtnl_trylock);
EXPORT_SYMBOL(rtnl_is_locked);
