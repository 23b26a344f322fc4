// The first program's "ip rule add|del [pref N] [table T] [protocol P]": IPv4 routing rules over
// routing netlink (the protocol as a number: 2 kernel, 3 boot, 4 static).
#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/net/fib_rules.h"
#include "platform/net/ip_command.h"

namespace {

// Builds one rule message on the stack and sends it as a request. cmd_rule fills both headers,
// turns the option pairs into attributes and hands the message to kx_ip_request, whose non-zero
// result is printed with the usage. The first error stops the parsing, and nothing is sent after
// one.
struct request {
    struct nlmsghdr nlh;
    struct fib_rule_hdr frh;
    u8 attrs[64];
};

int cmd_rule(int argc, char **argv, void (*out)(const char *text))
{
    bool add = argc >= 3 && !strcmp(argv[2], "add");
    bool del = argc >= 3 && !strcmp(argv[2], "del");
    struct request req;
    memset(&req, 0, sizeof(req));
    req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(struct fib_rule_hdr));
    req.nlh.nlmsg_type = add ? RTM_NEWRULE : RTM_DELRULE;
    req.nlh.nlmsg_flags = (u16)(NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE : 0));
    req.frh.family = AF_INET;
    req.frh.action = FR_ACT_TO_TBL;
    int err = add || del ? 0 : -EINVAL;
    // An add without a table goes to main, while a delete carries no FRA_TABLE unless a table was
    // named.
    u32 table = add ? RT_TABLE_MAIN : 0;
    for (int i = 3; i + 1 < argc + 1 && !err; i += 2) {
        u32 v;
        // A name with no value after it lands here: "ip rule add pref" has argc 4, and i + 1 is 4
        // too.
        if (i + 1 >= argc || kstrtou32(argv[i + 1], 0, &v)) {
            err = -EINVAL;
        } else if (!strcmp(argv[i], "pref")) {
            kx_ip_put_attr(&req.nlh, FRA_PRIORITY, &v, 4);
        } else if (!strcmp(argv[i], "table")) {
            table = v;
        } else if (!strcmp(argv[i], "protocol") && v < 256) {
            u8 p = (u8)v;
            kx_ip_put_attr(&req.nlh, FRA_PROTOCOL, &p, 1);
        } else {
            err = -EINVAL;
        }
    }
    if (!err && table)
        kx_ip_put_attr(&req.nlh, FRA_TABLE, &table, 4);
    if (!err)
        err = kx_ip_request(&req.nlh);
    if (err) {
        char line[48];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        out("Usage: ip rule { add | del } [pref N] [table T] [protocol P]\n");
        return 1;
    }
    return 0;
}

} // namespace

KX_IP_SUBCOMMAND("rule", nullptr, cmd_rule)
