// Module objects and their parameters given to the loader: "ARGS\0" then the object (the whole
// input is the object when it holds no NUL in its first 256 bytes or starts with the ELF magic).
#include "fuzz/fuzz_target.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/export.h"
#include "platform/kernel/module.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/rcupdate.h"

// What the test objects call.
extern "C" {
int kx_probe_call(int a, int b, int c, int d) { return a + b + c + d; }
void kx_probe_exit(int) {}
EXPORT_SYMBOL(kx_probe_call);
EXPORT_SYMBOL(kx_probe_exit);
}

KX_FUZZ_TARGET(module)
{
    std::string args;
    size_t off = 0;
    if (!(size >= 4 && !memcmp(data, "\x7f" "ELF", 4))) {
        const void *nul = memchr(data, 0, size < 256 ? size : 256);
        if (nul) {
            off = (size_t)((const u8 *)nul - data) + 1;
            args.assign((const char *)data, off - 1);
        }
    }
    std::vector<char> image(data + off, data + size);
    struct module *mod = nullptr;
    if (!kx_load_module(image.data(), image.size(), "fuzz.ko", args.empty() ? nullptr : args.c_str(),
                        &mod) && mod) {
        char name[64];
        strncpy(name, mod->name, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        kx_delete_module(name);
    }
    kx_rcu_run_grace_period();
}
