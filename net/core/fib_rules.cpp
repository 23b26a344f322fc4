// Routing rules over routing netlink, with the count of policy routing: every IPv4 rule that the
// kernel did not make switches the exported key on while it exists, in whatever namespace, so
// that an outside fast-path module leaves such packets to the stack's route look-up.
#include "net/core/notify.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/net/fib_rules.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/sock.h"

extern "C" {
// Works as a counter, so each increment needs exactly one decrement: two counted rules bring it to
// 2, and deleting one leaves it on at 1.
DEFINE_STATIC_KEY_FALSE(policy_routing);
}
EXPORT_SYMBOL_GPL(policy_routing);

namespace {

// Adding, deleting and namespace teardown all ask this, so a rule's proto must stay as it was when
// linked, or the count would drift.
bool counts_as_policy_routing(const struct fib_rules_ops *ops, const struct fib_rule *rule)
{
    return ops->family == AF_INET && rule->proto != RTPROT_KERNEL;
}

// Under RTNL, for every rule added or deleted over routing netlink.
void notify_rule_change(int event, struct fib_rule *rule, struct fib_rules_ops *ops,
                        struct nlmsghdr *nlh, u32 pid)
{
    // Counted first: the count changes even when the message cannot be built.
    if (counts_as_policy_routing(ops, rule)) {
        // Whatever is not RTM_NEWRULE counts down, so a new kind of event needs its own case here.
        if (event == RTM_NEWRULE)
            static_branch_inc(&policy_routing);
        else
            static_branch_dec(&policy_routing);
    }
    struct net *net = ops->fro_net;
    struct sk_buff *skb = nlmsg_new(fib_rule_nlmsg_size(), GFP_KERNEL);
    int err = -ENOBUFS;
    if (skb) {
        err = fib_nl_fill_rule(skb, rule, pid, nlh ? nlh->nlmsg_seq : 0, event, 0, ops);
        if (err < 0) {
            kfree_skb(skb);
        } else {
            // rtnl_notify takes over the buffer, hence no free on this path.
            rtnl_notify(skb, net, pid, (u32)ops->nlgroup, nlh, GFP_KERNEL);
            return;
        }
    }
    // Listeners get the error in place of the message, a sign that they missed a change; the rule
    // change itself stands.
    rtnl_set_sk_err(net, (u32)ops->nlgroup, err);
}

struct rule_policy {
    // Indexed by attribute number, hence the extra slot for FRA_MAX. The types set below make
    // parsing reject an attribute too short for the nla_get_u32 or nla_get_u8 that later reads it.
    struct nla_policy p[FRA_MAX + 1] = {};
    rule_policy()
    {
        p[FRA_PRIORITY] = {NLA_U32, 0, 0};
        p[FRA_TABLE] = {NLA_U32, 0, 0};
        p[FRA_PROTOCOL] = {NLA_U8, 0, 0};
    }
};
const rule_policy fib_rule_policy;

struct net *request_net(const struct sk_buff *skb) { return sock_net(NETLINK_CB(skb).sk); }

int parse_rule(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack,
               struct fib_rules_ops **ops, struct nlattr **tb)
{
    // The length must be checked before the header is read for its family.
    if (nlh->nlmsg_len < (u32)nlmsg_msg_size((int)sizeof(struct fib_rule_hdr)))
        return -EINVAL;
    const auto *frh = static_cast<const struct fib_rule_hdr *>(nlmsg_data(nlh));
    *ops = lookup_rules_ops(request_net(skb), frh->family);
    if (!*ops)
        return -EAFNOSUPPORT;
    // tb may be read only after this has succeeded; both callers return on a negative result
    // first.
    return nlmsg_parse_deprecated(nlh, sizeof(struct fib_rule_hdr), tb, FRA_MAX, fib_rule_policy.p, extack);
}

int fib_nl_newrule(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct fib_rules_ops *ops;
    struct nlattr *tb[FRA_MAX + 1];
    int err = parse_rule(skb, nlh, extack, &ops, tb);
    if (err < 0)
        return err;
    const auto *frh = static_cast<const struct fib_rule_hdr *>(nlmsg_data(nlh));
    auto *rule = static_cast<struct fib_rule *>(kzalloc(sizeof(struct fib_rule), GFP_KERNEL));
    if (!rule)
        return -ENOMEM;
    refcount_set(&rule->refcnt, 1);
    rule->fr_net = ops->fro_net;
    rule->pref = tb[FRA_PRIORITY] ? nla_get_u32(tb[FRA_PRIORITY]) : fib_default_rule_pref(ops);
    // Without the attribute the rule gets RTPROT_UNSPEC, which is not RTPROT_KERNEL, so an IPv4
    // rule of this kind counts as policy routing.
    rule->proto = tb[FRA_PROTOCOL] ? nla_get_u8(tb[FRA_PROTOCOL]) : (u8)RTPROT_UNSPEC;
    rule->action = frh->action;
    // Requests cannot set the permanent flag, since fib_nl_delrule would then refuse to remove the
    // rule.
    rule->flags = frh->flags & ~FIB_RULE_PERMANENT;
    rule->table = tb[FRA_TABLE] ? nla_get_u32(tb[FRA_TABLE]) : frh->table;
    if (rule->action == FR_ACT_TO_TBL && rule->table == RT_TABLE_UNSPEC) {
        // Not linked or counted yet, so a plain kfree undoes everything.
        kfree(rule);
        return -EINVAL;
    }
    fib_rule_link(ops, rule);
    notify_rule_change(RTM_NEWRULE, rule, ops, nlh, NETLINK_CB(skb).portid);
    return 0;
}

int fib_nl_delrule(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct fib_rules_ops *ops;
    struct nlattr *tb[FRA_MAX + 1];
    int err = parse_rule(skb, nlh, extack, &ops, tb);
    if (err < 0)
        return err;
    const auto *frh = static_cast<const struct fib_rule_hdr *>(nlmsg_data(nlh));
    u32 table = tb[FRA_TABLE] ? nla_get_u32(tb[FRA_TABLE]) : frh->table;
    struct fib_rule *rule;
    // Takes the first rule in list order that fits; a zero action or table and an absent attribute
    // match anything. With only priority 100 given, the first rule of pref 100 goes, whatever its
    // table.
    list_for_each_entry(rule, &ops->rules_list, list) {
        if (frh->action && rule->action != frh->action)
            continue;
        if (table && rule->table != table)
            continue;
        if (tb[FRA_PRIORITY] && rule->pref != nla_get_u32(tb[FRA_PRIORITY]))
            continue;
        if (tb[FRA_PROTOCOL] && rule->proto != nla_get_u8(tb[FRA_PROTOCOL]))
            continue;
        // A permanent rule that fits ends the search, even if a later one could be deleted.
        if (rule->flags & FIB_RULE_PERMANENT)
            return -EPERM;
        list_del(&rule->list);
        notify_rule_change(RTM_DELRULE, rule, ops, nlh, NETLINK_CB(skb).portid);
        // Put last, because the notification still reads the rule.
        fib_rule_put(rule);
        return 0;
    }
    return -ENOENT;
}

bool handlers_registered;

} // namespace

// A namespace's rules go with it without notifications; the rules it still had stop counting,
// or policy routing would stay on for rules that no longer exist anywhere.
extern "C" void fib_rules_unregister(struct fib_rules_ops *ops)
{
    struct fib_rule *rule;
    // Done before the ops are freed, while the list can still be walked.
    list_for_each_entry(rule, &ops->rules_list, list)
        if (counts_as_policy_routing(ops, rule))
            static_branch_dec(&policy_routing);
    fib_rules_free_ops(ops);
}

extern "C" void fib_rules_register_handlers(void)
{
    if (handlers_registered)
        return;
    handlers_registered = true;
    // Registered for family 0, the fallback for all families; parse_rule then picks the rule set
    // by the header's family.
    rtnl_register(0, RTM_NEWRULE, fib_nl_newrule, nullptr, 0);
    rtnl_register(0, RTM_DELRULE, fib_nl_delrule, nullptr, 0);
}

EXPORT_SYMBOL(fib_rules_unregister);
