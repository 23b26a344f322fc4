// Moving a device between network namespaces, with the link notifications on both sides.
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

// Partial: namespace ids are not allocated per peer; a namespace's id is its place in the list.
int peernet2id(struct net *net)
{
    int id = 0;
    struct net *n;
    for_each_net(n) {
        if (n == net)
            return id;
        id++;
    }
    return -1;
}

int new_index(struct net *net)
{
    int ifindex = net->ifindex;
    for (;;) {
        if (++ifindex <= 0)
            ifindex = 1;
        if (!__dev_get_by_index(net, ifindex))
            return net->ifindex = ifindex;
    }
}

} // namespace

extern "C" int dev_change_net_namespace(struct net_device *dev, struct net *net, const char *pat)
{
    (void)pat; // renaming on a clash is not offered here
    ASSERT_RTNL();
    if (dev->reg_state != NETREG_REGISTERED)
        return -EINVAL;
    if (net_eq(dev_net(dev), net))
        return 0;
    if (__dev_get_by_name(net, dev->name))
        return -EEXIST;

    dev_close(dev);
    call_netdevice_notifiers(NETDEV_UNREGISTER, dev);
    int new_nsid = peernet2id(net);
    int new_ifindex = __dev_get_by_index(net, dev->ifindex) ? new_index(net) : dev->ifindex;
    if (rtmsg_ifinfo_newnet_hook)
        rtmsg_ifinfo_newnet_hook(RTM_DELLINK, dev, ~0U, 0, &new_nsid, new_ifindex);

    write_lock(&dev_base_lock);
    list_del_init(&dev->dev_list);
    dev_net(dev)->dev_base_seq++;
    dev_net_set(dev, net);
    dev->ifindex = new_ifindex;
    list_add_tail(&dev->dev_list, &net->dev_base_head);
    write_unlock(&dev_base_lock);
    net->dev_base_seq++;

    call_netdevice_notifiers(NETDEV_REGISTER, dev);
    kx_rtmsg_ifinfo(RTM_NEWLINK, dev, ~0U);
    return 0;
}

EXPORT_SYMBOL(dev_change_net_namespace);
