// The fuzz targets' frame: registration, the watch on the kernel log and the one boot.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/boot/bootloader.h"
#include "platform/boot/init_program.h"
#include "platform/boot/initramfs.h"
#include "platform/boot/start.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/printk.h"

namespace {

kx_fuzz_target *targets;
bool watching;
bool booted;

bool starts(const char *text, u32 len, const char *prefix)
{
    size_t n = strlen(prefix);
    return len >= n && !memcmp(text, prefix, n);
}

// Every record of the log passes here: trouble ends the run, the rest is dropped.
void watch_console(const printk_record *rec)
{
    // The traps' own first lines; a record that merely quotes an input never starts with them.
    static const char *const trouble[] = {"WARNING: CPU: ", "BUG: ", "kernel BUG at ",
                                          "Kernel panic - not syncing: ",
                                          "Unable to handle kernel "};
    bool bad = false;
    for (const char *t : trouble)
        bad = bad || starts(rec->text, rec->len, t);
    if (bad) {
        fprintf(stderr, "kernel trouble: %.*s\n", (int)rec->len, rec->text);
        abort();
    }
    if (getenv("KX_FUZZ_CONSOLE"))
        fprintf(stderr, "%.*s", (int)rec->len, rec->text);
}

struct listing {
    std::vector<std::string> names;
    size_t max;
};

int collect(void *ctx, const char *name, int len, u64, unsigned)
{
    listing *l = (listing *)ctx;
    std::string n(name, (size_t)len);
    if (n != "." && n != ".." && l->names.size() < l->max)
        l->names.push_back(n);
    return 0;
}

void quiet(const char *) {}
void quiet_bytes(const char *, size_t) {}

} // namespace

kx_fuzz_target *kx_fuzz_targets() { return targets; }

kx_fuzz_target *kx_fuzz_find(const char *name)
{
    for (kx_fuzz_target *t = targets; t; t = t->next)
        if (!strcmp(t->name, name))
            return t;
    return nullptr;
}

kx_fuzz_registration::kx_fuzz_registration(const char *name, kx_fuzz_fn fn)
{
    target = {name, fn, targets};
    targets = &target;
}

void kx_fuzz_watch()
{
    if (watching)
        return;
    watching = true;
    register_console_writer(watch_console);
    kx_init_set_console(quiet);
    kx_init_set_console_bytes(quiet_bytes);
}

void kx_fuzz_boot()
{
    kx_fuzz_watch();
    if (booted)
        return;
    booted = true;
    if (!kx_boot_ram_map())
        abort();
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    if (kx_bootloader_place_initrd(kx_initramfs_xz, kx_initramfs_xz_size))
        abort();
    start_kernel();
}

void kx_fuzz_run(kx_fuzz_fn fn, const u8 *data, size_t size)
{
    kx_fuzz_watch();
    unsigned warnings = kx_warn_count();
    fn(data, size);
    if (kx_warn_count() != warnings) {
        fprintf(stderr, "kernel trouble: a warning was raised\n");
        abort();
    }
}

std::vector<std::string> kx_fuzz_list_dir(const char *path, size_t max)
{
    listing l = {{}, max};
    kx_vfs_readdir(path, collect, &l);
    return l.names;
}
