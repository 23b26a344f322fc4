// Kernel stacks in board memory. In the mips build the kernel's code is real MIPS code, and its
// stack unwinder reads stacks only where the board keeps them, in the direct-mapped low memory:
// so the boot context and the kernel threads run on stacks carved from the program's own image
// (which is KSEG0 memory there). The host build runs no MIPS code and keeps host stacks.
#pragma once

#include <pthread.h>

#include "platform/kernel/types.h"

extern "C" {
// Runs fn(arg) on a thread whose stack lies in board memory and returns its result once it is
// done; the calling thread waits. The host build calls fn directly.
int kx_run_on_board_stack(int (*fn)(void *), void *arg);
}

// For the kernel threads: a board stack set on attr (true), or false when none is free (the
// thread then runs on a host stack). The thread is joinable and must end through
// kx_kstack_thread_exit, which hands the stack back once the thread has really gone.
bool kx_kstack_attach(pthread_attr_t *attr, int *slot);
void kx_kstack_started(int slot, pthread_t thread);
// The thread could not be created: the stack goes back at once.
void kx_kstack_abandon(int slot);
void kx_kstack_thread_exit(int slot);
