// RTNL: one mutex. Its release with the teardown of devices unregistered under it is the board
// kernel's rtnl_unlock (net/core/dev_todo.cpp); __rtnl_unlock only releases.
#include "platform/net/rtnetlink.h"

#include "platform/kernel/export.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/sched.h"

namespace {
DEFINE_MUTEX(rtnl_mutex);
} // namespace

extern "C" void rtnl_lock(void) { mutex_lock(&rtnl_mutex); }
extern "C" void __rtnl_unlock(void) { mutex_unlock(&rtnl_mutex); }
extern "C" int rtnl_trylock(void) { return mutex_trylock(&rtnl_mutex); }
extern "C" int rtnl_is_locked(void) { return mutex_is_locked(&rtnl_mutex); }
extern "C" bool lockdep_rtnl_is_held(void) { return __mutex_owner(&rtnl_mutex) == get_current(); }

EXPORT_SYMBOL(rtnl_lock);
EXPORT_SYMBOL(rtnl_trylock);
EXPORT_SYMBOL(rtnl_is_locked);
