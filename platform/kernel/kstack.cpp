// Kernel stacks in board memory: a pool of stacks in the program image, handed back only after
// the thread that ran on one has been joined.
#include "platform/kernel/kstack.h"

#include <mutex>

#ifdef KX_MIPS
#define KX_KSTACK_SLOTS 32
#define KX_KSTACK_SIZE (512u * 1024u)
#define KX_BOOT_STACK_SIZE (2u * 1024u * 1024u)
#endif

namespace {

#ifdef KX_MIPS
enum slot_state { SLOT_FREE, SLOT_RUNNING, SLOT_ENDED };
struct slot {
    slot_state state;
    bool started;
    pthread_t thread;
};

alignas(8192) u8 g_stacks[KX_KSTACK_SLOTS][KX_KSTACK_SIZE];
alignas(8192) u8 g_boot_stack[KX_BOOT_STACK_SIZE];
slot g_slots[KX_KSTACK_SLOTS];
std::mutex g_lock;

struct boot_call {
    int (*fn)(void *);
    void *arg;
    int result;
};

void *boot_main(void *p)
{
    boot_call *c = (boot_call *)p;
    c->result = c->fn(c->arg);
    return nullptr;
}

// Joins the threads that have ended, so their stacks can be used again. Called with g_lock held;
// an ended thread is past its last use of the lock, so joining under it cannot deadlock.
void reap_locked()
{
    for (slot &s : g_slots)
        if (s.state == SLOT_ENDED && s.started) {
            pthread_join(s.thread, nullptr);
            s.state = SLOT_FREE;
            s.started = false;
        }
}
#endif

} // namespace

extern "C" int kx_run_on_board_stack(int (*fn)(void *), void *arg)
{
#ifdef KX_MIPS
    boot_call c = {fn, arg, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, g_boot_stack, sizeof(g_boot_stack));
    pthread_t th;
    int err = pthread_create(&th, &attr, boot_main, &c);
    pthread_attr_destroy(&attr);
    if (err)
        return fn(arg);
    pthread_join(th, nullptr);
    return c.result;
#else
    return fn(arg);
#endif
}

bool kx_kstack_attach(pthread_attr_t *attr, int *slot_out)
{
    *slot_out = -1;
#ifdef KX_MIPS
    std::lock_guard<std::mutex> g(g_lock);
    reap_locked();
    for (int i = 0; i < KX_KSTACK_SLOTS; i++)
        if (g_slots[i].state == SLOT_FREE) {
            g_slots[i].state = SLOT_RUNNING;
            g_slots[i].started = false;
            pthread_attr_setstack(attr, g_stacks[i], KX_KSTACK_SIZE);
            pthread_attr_setdetachstate(attr, PTHREAD_CREATE_JOINABLE);
            *slot_out = i;
            return true;
        }
#else
    (void)attr;
#endif
    return false;
}

void kx_kstack_started(int slot, pthread_t thread)
{
#ifdef KX_MIPS
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_slots[slot].thread = thread;
    g_slots[slot].started = true;
#else
    (void)slot;
    (void)thread;
#endif
}

void kx_kstack_abandon(int slot)
{
#ifdef KX_MIPS
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_slots[slot].state = SLOT_FREE;
    g_slots[slot].started = false;
#else
    (void)slot;
#endif
}

void kx_kstack_thread_exit(int slot)
{
#ifdef KX_MIPS
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_slots[slot].state = SLOT_ENDED;
#else
    (void)slot;
#endif
}
