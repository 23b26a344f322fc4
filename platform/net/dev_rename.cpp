// Renaming a network device: a free valid name (or one "%d" filled in), then the rename event that
// sysfs, the IPv6 settings and the link listeners follow. A failing listener puts the old name back.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/dev_rename.h"
#include "platform/net/rtnetlink.h"

extern "C" int dev_change_name(struct net_device *dev, const char *newname)
{
    ASSERT_RTNL();
    if (!dev_valid_name(newname))
        return -EINVAL;
    if (!strncmp(newname, dev->name, IFNAMSIZ))
        return 0;
    char oldname[IFNAMSIZ];
    memcpy(oldname, dev->name, IFNAMSIZ);
    if (strchr(newname, '%')) {
        int err = dev_alloc_name(dev, newname);
        if (err < 0)
            return err;
    } else {
        if (__dev_get_by_name(dev_net(dev), newname))
            return -EEXIST;
        // A valid name is shorter than the buffer.
        memset(dev->name, 0, IFNAMSIZ);
        memcpy(dev->name, newname, strlen(newname));
    }
    int err = notifier_to_errno(call_netdevice_notifiers(NETDEV_CHANGENAME, dev));
    if (err) {
        memcpy(dev->name, oldname, IFNAMSIZ);
        call_netdevice_notifiers(NETDEV_CHANGENAME, dev);
        return err;
    }
    return 0;
}

EXPORT_SYMBOL(dev_change_name);
