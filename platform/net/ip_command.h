// Further forms of the first program's `ip` command, served by the files that own them: a form
// is chosen by its object ("link", "neigh") and, unless it takes every verb, its verb ("add").
#pragma once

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
