// The platform's start code: the start-up order of the kernel, step by step.
#include "platform/boot/start.h"

#include <cstdio>

#include "platform/kernel/printk.h"

static void console_write(const printk_record *rec)
{
    fwrite(rec->text, 1, rec->len, stdout);
    fflush(stdout);
}

int kx_boot_main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    register_console_writer(console_write);
    printk(KERN_NOTICE "Linux version 5.6.3 (kelvara) #1 SMP\n");
    return 0;
}
