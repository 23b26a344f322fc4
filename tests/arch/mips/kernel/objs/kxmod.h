/* What a test module object needs of the kernel's module interface, in C for the cross compiler. */
#ifndef KXMOD_H
#define KXMOD_H

#define KX_CAT2(a, b) a##b
#define KX_CAT(a, b) KX_CAT2(a, b)
#define MODULE_INFO(tag, info)                                                                 \
    static const char KX_CAT(__mod_info_, __COUNTER__)[]                                      \
        __attribute__((used, section(".modinfo"), aligned(1))) = #tag "=" info
#define MODULE_VERMAGIC() MODULE_INFO(vermagic, "5.6.3 SMP mod_unload MIPS32_R2 32BIT ")
#define MODULE_LICENSE(l) MODULE_INFO(license, l)

#define __init __attribute__((section(".init.text"), noinline))
#define __exit __attribute__((section(".exit.text"), noinline))

struct kx_ksym {
    const void *value;
    const char *name;
};
#define EXPORT_SYMBOL(sym)                                                                     \
    static const char __kstrtab_##sym[] __attribute__((section("__ksymtab_strings"), used)) = #sym; \
    static const struct kx_ksym __ksymtab_##sym                                               \
        __attribute__((section("__ksymtab"), used, aligned(4))) = {&sym, __kstrtab_##sym}

struct kernel_param_ops;
struct kx_kparam {
    const char *name;
    void *mod;
    const struct kernel_param_ops *ops;
    unsigned short perm;
    signed char level;
    unsigned char flags;
    void *arg;
};
extern const struct kernel_param_ops param_ops_int;
#define module_param_int(var)                                                                  \
    static const char __param_str_##var[] = #var;                                             \
    static const struct kx_kparam __param_##var                                               \
        __attribute__((section("__param"), used, aligned(4))) = {__param_str_##var, 0,       \
                                                                 &param_ops_int, 0644, -1, 0, &var}

int printk(const char *fmt, ...);
/* The tests' probe: records its arguments and return address, returns a mix of the arguments. */
int kx_probe_call(int a, int b, int c, int d);
void kx_probe_exit(int code);

#endif
