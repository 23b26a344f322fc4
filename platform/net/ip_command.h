// Further forms of the first program's `ip` command, served by the files that own them: a form
// is chosen by its object ("link", "neigh") and, unless it takes every verb, its verb ("add").
#pragma once

#include <cstddef>

struct nlmsghdr;
struct nlattr;

struct kx_ip_subcommand {
    const char *object;
    const char *verb; // NULL: every verb of the object
    int (*fn)(int argc, char **argv, void (*out)(const char *text));
    struct kx_ip_subcommand *next;
};

void kx_ip_register_subcommand(struct kx_ip_subcommand *sc);

#define KX_IP_SUBCOMMAND(object, verb, func)                                                  \
    static struct kx_ip_subcommand __kx_ip_sub_##func = {object, verb, func, nullptr};       \
    static __attribute__((constructor)) void __kx_ip_sub_reg_##func(void)                    \
    {                                                                                         \
        kx_ip_register_subcommand(&__kx_ip_sub_##func);                                       \
    }

// Helpers of the forms that build routing netlink requests. kx_ip_put_attr appends an attribute
// to the request behind nlh (which must have room for it) and returns it; kx_ip_request sends the
// request on a routing netlink socket and returns the error of its acknowledgement.
struct nlattr *kx_ip_put_attr(struct nlmsghdr *nlh, int type, const void *data, size_t len);
int kx_ip_request(struct nlmsghdr *nlh);
