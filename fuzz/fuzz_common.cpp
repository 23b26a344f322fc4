// The fuzz targets' frame: registration, the watch on the kernel log and the one boot.
#include "fuzz/fuzz_target.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

#ifdef KX_FUZZ_LIBFUZZER
// The compiler's coverage counters of the whole program, which libFuzzer reads after each input.
extern "C" {
extern u8 __start___sancov_cntrs[] __attribute__((weak));
extern u8 __stop___sancov_cntrs[] __attribute__((weak));
}
#endif

namespace {

// The counters as the forked input left them, handed back through a shared mapping.
u8 *shared_counters(size_t *len)
{
#ifdef KX_FUZZ_LIBFUZZER
    static u8 *shared;
    *len = (size_t)(__stop___sancov_cntrs - __start___sancov_cntrs);
    if (!shared && *len) {
        void *m = mmap(nullptr, *len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            abort();
        shared = (u8 *)m;
    }
    return shared;
#else
    *len = 0;
    return nullptr;
#endif
}

void counters_copy(u8 *to, const u8 *from, size_t len)
{
    if (len)
        memcpy(to, from, len);
}

} // namespace

#ifdef KX_FUZZ_LIBFUZZER
void kx_fuzz_single_threaded(int *argc, char ***argv)
{
    // libFuzzer reads its flags after this and lets the last of a kind win.
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.push_back((char *)"-rss_limit_mb=0");
    args.push_back(nullptr);
    *argc = (int)args.size() - 1;
    *argv = args.data();
}
#endif

void kx_fuzz_run_forked(kx_fuzz_fn fn, const u8 *data, size_t size)
{
    size_t len;
    u8 *shared = shared_counters(&len);
#ifdef KX_FUZZ_LIBFUZZER
    u8 *counters = __start___sancov_cntrs;
#else
    u8 *counters = nullptr;
#endif
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        // A fuzzer that ends (a timeout, an interrupt) takes its input's process with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        kx_fuzz_run(fn, data, size);
        counters_copy(shared, counters, len);
        _exit(0);
    }
    int status;
    pid_t r;
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid)
        abort();
    if (!WIFEXITED(status) || WEXITSTATUS(status)) {
        // The input's own process reported what happened; the crash is this input's.
        fprintf(stderr, "fuzz: the input's process ended with %s %d\n",
                WIFSIGNALED(status) ? "signal" : "status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        abort();
    }
    counters_copy(counters, shared, len);
}

std::vector<std::string> kx_fuzz_list_dir(const char *path, size_t max)
{
    listing l = {{}, max};
    kx_vfs_readdir(path, collect, &l);
    return l.names;
}
