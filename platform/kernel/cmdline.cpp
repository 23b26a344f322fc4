// The platform's command-line passes: early parameters, then module parameters of built-in
// code and the obsolete-style __setup table, and the hand-over of unknown arguments to init.
#include "platform/kernel/cmdline.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"

extern "C" {
char boot_command_line[COMMAND_LINE_SIZE];
char *saved_command_line;
const char *argv_init[MAX_INIT_ARGS + 2] = {"init", nullptr};
const char *envp_init[MAX_INIT_ENVS + 2] = {"HOME=/", "TERM=linux", nullptr};
char *execute_command;
char *ramdisk_execute_command;
const char *panic_later;
const char *panic_param;
}

namespace {

// Registration order, as the platform's table is in link order.
struct obs_kernel_param *setup_head;
struct obs_kernel_param **setup_tail = &setup_head;

char saved_buf[COMMAND_LINE_SIZE];
char static_command_line[COMMAND_LINE_SIZE];
char early_cmdline[COMMAND_LINE_SIZE];
bool early_done;

int do_early_param(char *param, char *val, const char *, void *)
{
    for (struct obs_kernel_param *p = setup_head; p; p = p->next) {
        if ((p->early && parameq(param, p->str)) ||
            (strcmp(param, "console") == 0 && strcmp(p->str, "earlycon") == 0)) {
            if (p->setup_func(val) != 0)
                printk(KERN_WARNING "Malformed early option '%s'\n", param);
        }
    }
    // Everything is accepted at this stage.
    return 0;
}

// next_arg cut "name=value" at the '='; the __setup handlers and init want it whole again.
void repair_env_string(char *param, char *val)
{
    if (!val)
        return;
    size_t len = strlen(param);
    if (val == param + len + 1) {
        param[len] = '=';
    } else if (val == param + len + 2) {
        // name="value": the opening quote went; close the gap.
        val[-2] = '=';
        memmove(val - 1, val, strlen(val) + 1);
    }
}

// The first handler that matches by prefix and returns nonzero takes the argument. Early
// parameters were done in the early pass; they count as taken when their name matches exactly.
int obsolete_checksetup(char *line)
{
    int had_early_param = 0;
    for (struct obs_kernel_param *p = setup_head; p; p = p->next) {
        size_t n = strlen(p->str);
        if (!parameqn(line, p->str, n))
            continue;
        if (p->early) {
            if (line[n] == '\0' || line[n] == '=')
                had_early_param = 1;
        } else if (!p->setup_func) {
            printk(KERN_WARNING "Parameter %s is obsolete, ignored\n", p->str);
            return 1;
        } else if (p->setup_func(line + n)) {
            return 1;
        }
    }
    return had_early_param;
}

int unknown_bootoption(char *param, char *val, const char *, void *)
{
    size_t len = strlen(param);

    repair_env_string(param, val);
    if (obsolete_checksetup(param))
        return 0;
    // A module parameter of a module that is not built in.
    if (strnchr(param, len, '.'))
        return 0;
    if (panic_later)
        return 0;
    if (val) {
        unsigned int i;
        for (i = 0; envp_init[i]; i++) {
            if (i == MAX_INIT_ENVS) {
                panic_later = "env";
                panic_param = param;
                return 0;
            }
            // A later value of the same variable replaces the earlier one.
            if (!strncmp(param, envp_init[i], (size_t)(val - param)))
                break;
        }
        envp_init[i] = param;
    } else {
        unsigned int i;
        for (i = 0; argv_init[i]; i++) {
            if (i == MAX_INIT_ARGS) {
                panic_later = "init";
                panic_param = param;
                return 0;
            }
        }
        argv_init[i] = param;
    }
    return 0;
}

int set_init_arg(char *param, char *val, const char *, void *)
{
    if (panic_later)
        return 0;
    repair_env_string(param, val);
    unsigned int i;
    for (i = 0; argv_init[i]; i++) {
        if (i == MAX_INIT_ARGS) {
            panic_later = "init";
            panic_param = param;
            return 0;
        }
    }
    argv_init[i] = param;
    return 0;
}

void print_unknown_bootoptions(void)
{
    if (!argv_init[1] && !envp_init[2])
        return;
    char buf[COMMAND_LINE_SIZE + MAX_INIT_ARGS + MAX_INIT_ENVS];
    size_t len = 0;
    for (const char **p = &argv_init[1]; *p; p++)
        len += (size_t)scnprintf(buf + len, sizeof(buf) - len, " %s", *p);
    for (const char **p = &envp_init[2]; *p; p++)
        len += (size_t)scnprintf(buf + len, sizeof(buf) - len, " %s", *p);
    printk(KERN_NOTICE "Unknown kernel command line parameters \"%s\", will be passed to user "
                       "space.\n",
           buf + 1);
}

// "init=" and "rdinit=": arguments given before them were meant for another loader's default
// line, so they are dropped from init's arguments.
int init_setup(char *str)
{
    execute_command = str;
    for (unsigned int i = 1; i < MAX_INIT_ARGS; i++)
        argv_init[i] = nullptr;
    return 1;
}

int rdinit_setup(char *str)
{
    ramdisk_execute_command = str;
    for (unsigned int i = 1; i < MAX_INIT_ARGS; i++)
        argv_init[i] = nullptr;
    return 1;
}

} // namespace

__setup("init=", init_setup);
__setup("rdinit=", rdinit_setup);

extern "C" {

void setup_param_register(struct obs_kernel_param *p)
{
    p->next = nullptr;
    *setup_tail = p;
    setup_tail = &p->next;
}

void parse_early_options(char *cmdline)
{
    parse_args("early options", cmdline, nullptr, 0, 0, 0, nullptr, do_early_param);
}

void parse_early_param(void)
{
    if (early_done)
        return;
    strlcpy(early_cmdline, boot_command_line, COMMAND_LINE_SIZE);
    parse_early_options(early_cmdline);
    early_done = true;
}

void setup_command_line(const char *command_line)
{
    strlcpy(saved_buf, boot_command_line, COMMAND_LINE_SIZE);
    saved_command_line = saved_buf;
    strlcpy(static_command_line, command_line, COMMAND_LINE_SIZE);
}

void parse_boot_params(void)
{
    unsigned int num;
    const struct kernel_param *params = builtin_params_table(&num);
    char *after_dashes = parse_args("Booting kernel", static_command_line, params, num, -1, -1,
                                    nullptr, unknown_bootoption);
    if (!kx_param_is_err(after_dashes) && after_dashes)
        parse_args("Setting init args", after_dashes, nullptr, 0, -1, -1, nullptr, set_init_arg);
    print_unknown_bootoptions();
}

void cmdline_reset(void)
{
    memset(boot_command_line, 0, sizeof(boot_command_line));
    memset(saved_buf, 0, sizeof(saved_buf));
    memset(static_command_line, 0, sizeof(static_command_line));
    saved_command_line = nullptr;
    for (auto &a : argv_init)
        a = nullptr;
    for (auto &e : envp_init)
        e = nullptr;
    argv_init[0] = "init";
    envp_init[0] = "HOME=/";
    envp_init[1] = "TERM=linux";
    execute_command = nullptr;
    ramdisk_execute_command = nullptr;
    panic_later = nullptr;
    panic_param = nullptr;
    early_done = false;
}

EXPORT_SYMBOL(boot_command_line);
}
