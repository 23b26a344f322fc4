// Routing rule lists: registration per namespace and family, the kernel's default rules, ordered
// linking, and the rule messages of routing netlink.
#include "platform/net/fib_rules.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"

// Keeps reference-counted routing rules in one list per namespace and family, and writes a rule
// out as a routing netlink message. Registration returns an empty list; rules are then appended as
// defaults or linked by preference. The list owns one reference to each default rule, and freeing
// the list drops one reference per rule. Nothing here takes a lock.
extern "C" struct fib_rules_ops *fib_rules_register(int family, int nlgroup, struct net *net)
{
    auto *ops = static_cast<struct fib_rules_ops *>(kzalloc(sizeof(struct fib_rules_ops), GFP_KERNEL));
    if (!ops)
        return static_cast<struct fib_rules_ops *>(ERR_PTR(-ENOMEM));
    ops->family = family;
    ops->nlgroup = nlgroup;
    ops->fro_net = net;
    INIT_LIST_HEAD(&ops->rules_list);
    return ops;
}

extern "C" struct fib_rules_ops *lookup_rules_ops(struct net *net, int family)
{
    return family == AF_INET ? net->ipv4.rules_ops : nullptr;
}

extern "C" void fib_rule_link(struct fib_rules_ops *ops, struct fib_rule *rule)
{
    struct fib_rule *r;
    list_for_each_entry(r, &ops->rules_list, list) {
        // Strictly greater keeps equal preferences in order of arrival: a new 100 in the list 0,
        // 100, 200 stops at 200 and lands after the old 100.
        if (r->pref > rule->pref) {
            list_add_tail(&rule->list, &r->list);
            return;
        }
    }
    list_add_tail(&rule->list, &ops->rules_list);
}

extern "C" int fib_default_rule_add(struct fib_rules_ops *ops, u32 pref, u32 table, u32 flags)
{
    auto *r = static_cast<struct fib_rule *>(kzalloc(sizeof(struct fib_rule), GFP_KERNEL));
    if (!r)
        return -ENOMEM;
    refcount_set(&r->refcnt, 1);
    r->action = FR_ACT_TO_TBL;
    r->pref = pref;
    r->table = table;
    r->flags = flags;
    r->proto = RTPROT_KERNEL;
    r->fr_net = ops->fro_net;
    // The defaults go at the end, as the platform adds them in order.
    list_add_tail(&r->list, &ops->rules_list);
    return 0;
}

extern "C" void fib_rule_put(struct fib_rule *rule)
{
    if (refcount_dec_and_test(&rule->refcnt))
        kfree(rule);
}

extern "C" u32 fib_default_rule_pref(struct fib_rules_ops *ops)
{
    struct list_head *pos = ops->rules_list.next;
    // Needs at least two rules. Preferences 0, 32766, 32767 give 32765; a second rule with
    // preference 0 gives 0 instead of wrapping around.
    if (pos != &ops->rules_list && pos->next != &ops->rules_list) {
        struct fib_rule *rule = list_entry(pos->next, struct fib_rule, list);
        if (rule->pref)
            return rule->pref - 1;
    }
    return 0;
}

extern "C" size_t fib_rule_nlmsg_size(void)
{
    // Counts the two u32 attributes and the one u8 attribute that fib_nl_fill_rule writes; an
    // attribute added there must be added here.
    return NLMSG_ALIGN(sizeof(struct fib_rule_hdr)) + (size_t)nla_total_size(4) * 2 + (size_t)nla_total_size(1);
}

extern "C" int fib_nl_fill_rule(struct sk_buff *skb, struct fib_rule *rule, u32 pid, u32 seq, int type,
                                int flags, struct fib_rules_ops *ops)
{
    struct nlmsghdr *nlh = nlmsg_put(skb, pid, seq, type, (int)sizeof(struct fib_rule_hdr), flags);
    if (!nlh)
        return -EMSGSIZE;
    auto *frh = static_cast<struct fib_rule_hdr *>(nlmsg_data(nlh));
    frh->family = (u8)ops->family;
    // The header field is one byte: table 254 fits, table 1000 is shown as RT_TABLE_UNSPEC.
    // FRA_TABLE carries the full number either way.
    frh->table = rule->table < 256 ? (u8)rule->table : (u8)RT_TABLE_UNSPEC;
    frh->action = rule->action;
    frh->flags = rule->flags;
    if (nla_put_u32(skb, FRA_TABLE, rule->table) || nla_put_u32(skb, FRA_PRIORITY, rule->pref) ||
        nla_put_u8(skb, FRA_PROTOCOL, rule->proto)) {
        // Removes the half-written message, so the buffer ends with the last complete one.
        nlmsg_cancel(skb, nlh);
        return -EMSGSIZE;
    }
    nlmsg_end(skb, nlh);
    return 0;
}

extern "C" void fib_rules_free_ops(struct fib_rules_ops *ops)
{
    struct fib_rule *rule, *tmp;
    // The safe walk fetches the next entry first, because the put may free the current rule.
    list_for_each_entry_safe(rule, tmp, &ops->rules_list, list) {
        list_del(&rule->list);
        fib_rule_put(rule);
    }
    kfree(ops);
}

EXPORT_SYMBOL(fib_rules_register);
EXPORT_SYMBOL(fib_default_rule_add);
