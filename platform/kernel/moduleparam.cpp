// Module parameters: the value types' set/get operations, the argument splitter and parse_args
// shared by the kernel command line and module loading, and run-time access by name.
#include "platform/kernel/moduleparam.h"

#include <mutex>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

extern "C" const struct kernel_param __start_kx_param[] __attribute__((weak));
extern "C" const struct kernel_param __stop_kx_param[] __attribute__((weak));

namespace {

constexpr size_t PARAM_BUF = 4096;

std::mutex param_lock;

// Strings that param_set_charp allocated, so that a later set frees only those (a value set
// before allocation was possible points into the command line on the platform).
struct kmalloced_param {
    kmalloced_param *next;
    char val[];
};
kmalloced_param *kmalloced_params;
std::mutex kmalloced_lock;

char *kmalloc_parameter(size_t size)
{
    kmalloced_param *p = (kmalloced_param *)kmalloc(sizeof(*p) + size, GFP_KERNEL);
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> guard(kmalloced_lock);
    p->next = kmalloced_params;
    kmalloced_params = p;
    return p->val;
}

void maybe_kfree_parameter(void *param)
{
    std::lock_guard<std::mutex> guard(kmalloced_lock);
    for (kmalloced_param **pp = &kmalloced_params; *pp; pp = &(*pp)->next) {
        if ((*pp)->val == param) {
            kmalloced_param *p = *pp;
            *pp = p->next;
            kfree(p);
            return;
        }
    }
}

char dash2underscore(char c)
{
    return c == '-' ? '_' : c;
}

// One argument: "name", "name=value", "name=\"a b\"" or "\"name=a b\"". Terminates the
// argument in place and returns the start of the next one.
char *next_arg(char *args, char **param, char **val)
{
    unsigned int i, equals = 0;
    int in_quote = 0, quoted = 0;

    if (*args == '"') {
        args++;
        in_quote = 1;
        quoted = 1;
    }
    for (i = 0; args[i]; i++) {
        if (kx_isspace(args[i]) && !in_quote)
            break;
        if (equals == 0 && args[i] == '=')
            equals = i;
        if (args[i] == '"')
            in_quote = !in_quote;
    }
    *param = args;
    if (!equals) {
        *val = nullptr;
    } else {
        args[equals] = '\0';
        *val = args + equals + 1;
        // The quotes are not part of the value.
        if (**val == '"') {
            (*val)++;
            if (args[i - 1] == '"')
                args[i - 1] = '\0';
        }
    }
    if (quoted && i > 0 && args[i - 1] == '"')
        args[i - 1] = '\0';

    char *next;
    if (args[i]) {
        args[i] = '\0';
        next = args + i + 1;
    } else {
        next = args + i;
    }
    return skip_spaces(next);
}

int parse_one(char *param, char *val, const char *doing, const struct kernel_param *params,
              unsigned int num_params, s16 min_level, s16 max_level, void *arg,
              parse_unknown_fn handle_unknown)
{
    for (unsigned int i = 0; i < num_params; i++) {
        if (!parameq(param, params[i].name))
            continue;
        if (params[i].level < min_level || params[i].level > max_level)
            return 0;
        // Without a value only flag-like types may be given.
        if (!val && !(params[i].ops->flags & KERNEL_PARAM_OPS_FL_NOARG))
            return -EINVAL;
        std::lock_guard<std::mutex> guard(param_lock);
        return params[i].ops->set(val, &params[i]);
    }
    if (handle_unknown)
        return handle_unknown(param, val, doing, arg);
    return -ENOENT;
}

template <typename T, typename P>
int set_num(const char *val, const struct kernel_param *kp,
            int (*parse)(const char *, unsigned int, P *))
{
    P v;
    int ret = parse(val, 0, &v);
    if (ret == 0)
        *(T *)kp->arg = (T)v;
    return ret;
}

} // namespace

extern "C" {

bool parameqn(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (dash2underscore(a[i]) != dash2underscore(b[i]))
            return false;
    return true;
}

bool parameq(const char *a, const char *b)
{
    return parameqn(a, b, strlen(a) + 1);
}

// set parses with the kstrto* of the type's width (base 0: 0x and 0 prefixes work); get prints
// the value and a newline.
#define STANDARD_PARAM_DEF(name, type, format, parse)                                         \
    int param_set_##name(const char *val, const struct kernel_param *kp)                      \
    {                                                                                         \
        return set_num<type, type>(val, kp, parse);                                           \
    }                                                                                         \
    int param_get_##name(char *buffer, const struct kernel_param *kp)                         \
    {                                                                                         \
        return scnprintf(buffer, PARAM_BUF, format "\n", *(type *)kp->arg);                   \
    }

STANDARD_PARAM_DEF(byte, unsigned char, "%hhu", kstrtou8)
STANDARD_PARAM_DEF(short, short, "%hi", kstrtos16)
STANDARD_PARAM_DEF(ushort, unsigned short, "%hu", kstrtou16)
STANDARD_PARAM_DEF(int, int, "%i", kstrtoint)
STANDARD_PARAM_DEF(uint, unsigned int, "%u", kstrtouint)
STANDARD_PARAM_DEF(long, long, "%li", kstrtol)
STANDARD_PARAM_DEF(ulong, unsigned long, "%lu", kstrtoul)
#undef STANDARD_PARAM_DEF

int param_set_charp(const char *val, const struct kernel_param *kp)
{
    if (strlen(val) > 1024) {
        printk(KERN_ERR "%s: string parameter too long\n", kp->name);
        return -ENOSPC;
    }
    maybe_kfree_parameter(*(char **)kp->arg);
    char *copy = kmalloc_parameter(strlen(val) + 1);
    if (!copy)
        return -ENOMEM;
    strcpy(copy, val);
    *(char **)kp->arg = copy;
    return 0;
}

int param_get_charp(char *buffer, const struct kernel_param *kp)
{
    const char *s = *(char **)kp->arg;
    return scnprintf(buffer, PARAM_BUF, "%s\n", s ? s : "(null)");
}

void param_free_charp(void *arg)
{
    maybe_kfree_parameter(*((char **)arg));
}

int param_set_bool(const char *val, const struct kernel_param *kp)
{
    // No value means "set".
    if (!val)
        val = "1";
    return kstrtobool(val, (bool *)kp->arg);
}

int param_get_bool(char *buffer, const struct kernel_param *kp)
{
    return scnprintf(buffer, PARAM_BUF, "%c\n", *(bool *)kp->arg ? 'Y' : 'N');
}

int param_set_invbool(const char *val, const struct kernel_param *kp)
{
    bool v;
    if (!val)
        val = "1";
    int ret = kstrtobool(val, &v);
    if (ret == 0)
        *(bool *)kp->arg = !v;
    return ret;
}

int param_get_invbool(char *buffer, const struct kernel_param *kp)
{
    return scnprintf(buffer, PARAM_BUF, "%c\n", *(bool *)kp->arg ? 'N' : 'Y');
}

int param_set_copystring(const char *val, const struct kernel_param *kp)
{
    const struct kparam_string *kps = kp->str;
    if (strlen(val) + 1 > kps->maxlen) {
        printk(KERN_ERR "%s: string doesn't fit in %u chars.\n", kp->name, kps->maxlen - 1);
        return -ENOSPC;
    }
    strcpy(kps->string, val);
    return 0;
}

int param_get_string(char *buffer, const struct kernel_param *kp)
{
    return scnprintf(buffer, PARAM_BUF, "%s\n", kp->str->string);
}

const struct kernel_param_ops param_ops_byte = {0, param_set_byte, param_get_byte, nullptr};
const struct kernel_param_ops param_ops_short = {0, param_set_short, param_get_short, nullptr};
const struct kernel_param_ops param_ops_ushort = {0, param_set_ushort, param_get_ushort, nullptr};
const struct kernel_param_ops param_ops_int = {0, param_set_int, param_get_int, nullptr};
const struct kernel_param_ops param_ops_uint = {0, param_set_uint, param_get_uint, nullptr};
const struct kernel_param_ops param_ops_long = {0, param_set_long, param_get_long, nullptr};
const struct kernel_param_ops param_ops_ulong = {0, param_set_ulong, param_get_ulong, nullptr};
const struct kernel_param_ops param_ops_charp = {0, param_set_charp, param_get_charp,
                                                 param_free_charp};
const struct kernel_param_ops param_ops_bool = {KERNEL_PARAM_OPS_FL_NOARG, param_set_bool,
                                                param_get_bool, nullptr};
const struct kernel_param_ops param_ops_invbool = {KERNEL_PARAM_OPS_FL_NOARG, param_set_invbool,
                                                   param_get_invbool, nullptr};
const struct kernel_param_ops param_ops_string = {0, param_set_copystring, param_get_string,
                                                  nullptr};

char *parse_args(const char *doing, char *args, const struct kernel_param *params,
                 unsigned int num, s16 min_level, s16 max_level, void *arg,
                 parse_unknown_fn unknown)
{
    char *param, *val, *err = nullptr;

    args = skip_spaces(args);
    while (*args) {
        args = next_arg(args, &param, &val);
        // Everything after "--" is left to the caller.
        if (!val && strcmp(param, "--") == 0)
            return err ? err : args;
        int ret = parse_one(param, val, doing, params, num, min_level, max_level, arg, unknown);
        switch (ret) {
        case 0:
            continue;
        case -ENOENT:
            printk(KERN_ERR "%s: Unknown parameter `%s'\n", doing, param);
            break;
        case -ENOSPC:
            printk(KERN_ERR "%s: `%s' too large for parameter `%s'\n", doing, val ? val : "",
                   param);
            break;
        default:
            printk(KERN_ERR "%s: `%s' invalid for parameter `%s'\n", doing, val ? val : "",
                   param);
            break;
        }
        err = (char *)(intptr_t)ret;
    }
    return err;
}

const struct kernel_param *builtin_params_table(unsigned int *num)
{
    *num = (unsigned int)(__stop_kx_param - __start_kx_param);
    return __start_kx_param;
}

const struct kernel_param *param_find_by_name(const char *name)
{
    for (const struct kernel_param *kp = __start_kx_param; kp < __stop_kx_param; kp++)
        if (parameq(name, kp->name))
            return kp;
    return nullptr;
}

int param_set_by_name(const char *name, const char *val)
{
    const struct kernel_param *kp = param_find_by_name(name);
    if (!kp)
        return -ENOENT;
    std::lock_guard<std::mutex> guard(param_lock);
    return kp->ops->set(val, kp);
}

int param_get_by_name(const char *name, char *buffer, size_t size)
{
    const struct kernel_param *kp = param_find_by_name(name);
    if (!kp)
        return -ENOENT;
    if (!kp->ops->get)
        return -EPERM;
    char *tmp = (char *)kmalloc(PARAM_BUF, GFP_KERNEL);
    if (!tmp)
        return -ENOMEM;
    int len;
    {
        std::lock_guard<std::mutex> guard(param_lock);
        len = kp->ops->get(tmp, kp);
    }
    if (len >= 0 && size) {
        if ((size_t)len >= size)
            len = (int)size - 1;
        memcpy(buffer, tmp, (size_t)len);
        buffer[len] = '\0';
    }
    kfree(tmp);
    return len;
}

void kernel_param_lock(struct module *)
{
    param_lock.lock();
}

void kernel_param_unlock(struct module *)
{
    param_lock.unlock();
}

EXPORT_SYMBOL(param_ops_byte);
EXPORT_SYMBOL(param_ops_short);
EXPORT_SYMBOL(param_ops_ushort);
EXPORT_SYMBOL(param_ops_int);
EXPORT_SYMBOL(param_ops_uint);
EXPORT_SYMBOL(param_ops_long);
EXPORT_SYMBOL(param_ops_ulong);
EXPORT_SYMBOL(param_ops_charp);
EXPORT_SYMBOL(param_ops_bool);
EXPORT_SYMBOL(param_ops_invbool);
EXPORT_SYMBOL(param_ops_string);
EXPORT_SYMBOL(param_set_int);
EXPORT_SYMBOL(param_get_int);
EXPORT_SYMBOL(param_set_uint);
EXPORT_SYMBOL(param_get_uint);
EXPORT_SYMBOL(param_set_bool);
EXPORT_SYMBOL(param_get_bool);
EXPORT_SYMBOL(param_set_charp);
EXPORT_SYMBOL(param_get_charp);
EXPORT_SYMBOL(parameq);
EXPORT_SYMBOL(parameqn);
EXPORT_SYMBOL(kernel_param_lock);
EXPORT_SYMBOL(kernel_param_unlock);
}
