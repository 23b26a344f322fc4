// The fuzz targets' frame: each target is one outside input of the kernel, written once and built
// two ways. With libFuzzer (the `make fuzz` build) a target is the LLVMFuzzerTestOneInput of its
// own program; in the ordinary builds it registers under its name, and the replay tests run the
// corpus and regression inputs through it. A kernel WARNING, BUG, oops or panic is a crash.
// A target declared with KX_FUZZ_FRESH_TARGET meets a board of its own for every input: under
// libFuzzer each input runs in a process forked from the unbooted fuzzer (its coverage handed back
// to it), so nothing one input leaves behind reaches the next and every crash input replays alone;
// the replay tests run each input in a process of its own anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

typedef void (*kx_fuzz_fn)(const u8 *data, size_t size);

struct kx_fuzz_target {
    const char *name;
    kx_fuzz_fn fn;
    kx_fuzz_target *next;
};

// The registered targets (ordinary builds).
kx_fuzz_target *kx_fuzz_targets();
kx_fuzz_target *kx_fuzz_find(const char *name);

struct kx_fuzz_registration {
    kx_fuzz_target target;
    kx_fuzz_registration(const char *name, kx_fuzz_fn fn);
};

// Runs one input through a target: kernel trouble in the log ends the process (abort).
void kx_fuzz_run(kx_fuzz_fn fn, const u8 *data, size_t size);
// The same in a process of its own, forked from this one; trouble there ends this one too.
void kx_fuzz_run_forked(kx_fuzz_fn fn, const u8 *data, size_t size);

// Boots the default board once (for the inputs that meet a running kernel); the console is kept
// quiet and watched for trouble.
void kx_fuzz_boot();
// Watches the kernel log for trouble from here on (idempotent).
void kx_fuzz_watch();

// The switch-chip module, whose code the fuzz programs link as the module's tests do: loading
// runs its entry as insmod would (the board's switch instance and port devices appear), unloading
// its exit. Both do nothing when the module is already in that state.
void kx_fuzz_switch_load();
void kx_fuzz_switch_unload();
bool kx_fuzz_switch_loaded();

// The names in a directory, without "." and "..", at most `max` of them.
std::vector<std::string> kx_fuzz_list_dir(const char *path, size_t max = 4096);

#ifdef KX_FUZZ_LIBFUZZER
#define KX_FUZZ_TARGET_RUN(name, run)                                                          \
    static void kx_fuzz_##name(const u8 *data, size_t size);                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                   \
    {                                                                                          \
        run(kx_fuzz_##name, data, size);                                                       \
        return 0;                                                                              \
    }                                                                                          \
    static void kx_fuzz_##name(const u8 *data, size_t size)
#else
#define KX_FUZZ_TARGET_RUN(name, run)                                                          \
    static void kx_fuzz_##name(const u8 *data, size_t size);                                  \
    static kx_fuzz_registration kx_fuzz_reg_##name(#name, kx_fuzz_##name);                     \
    static void kx_fuzz_##name(const u8 *data, size_t size)
#endif
#define KX_FUZZ_TARGET(name) KX_FUZZ_TARGET_RUN(name, kx_fuzz_run)
#ifdef KX_FUZZ_LIBFUZZER
// A process that forks must have no other thread, or the child may inherit a lock held for ever
// (the allocator's): the fuzzer's memory-watch thread stays off in the fresh targets' programs.
void kx_fuzz_single_threaded(int *argc, char ***argv);
#define KX_FUZZ_FRESH_TARGET(name)                                                             \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                              \
    {                                                                                          \
        kx_fuzz_single_threaded(argc, argv);                                                   \
        return 0;                                                                              \
    }                                                                                          \
    KX_FUZZ_TARGET_RUN(name, kx_fuzz_run_forked)
#else
#define KX_FUZZ_FRESH_TARGET(name) KX_FUZZ_TARGET_RUN(name, kx_fuzz_run_forked)
#endif
