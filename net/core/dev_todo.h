// Release of RTNL with the deferred teardown of unregistered devices.
#pragma once

#include "platform/kernel/workqueue.h"

extern "C" {
// The one work item that frees devices whose destructor is free_netdev, on system_wq.
extern struct work_struct netdev_todo_work;
void netdev_todo_work_fn(struct work_struct *work);
// With RTNL held: releases it and either tears the pending devices down at once (one of them has
// another destructor) or leaves that to netdev_todo_work. rtnl_unlock is this.
void netdev_run_todo_or_defer(void);
int net_dev_init(void);
}
