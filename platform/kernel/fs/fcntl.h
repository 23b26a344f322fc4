// Open flags and seek origins in the MIPS numbering. The host's <fcntl.h> is pulled in first so that
// its O_* macros are replaced here and never come back through a later include; code that needs the
// host's own values (host files in tests) must not include this header.
#pragma once

#include <fcntl.h>
#include <cstdio>

#define KX_O_ACCMODE 0x0003
#define KX_O_RDONLY 0x0000
#define KX_O_WRONLY 0x0001
#define KX_O_RDWR 0x0002
#define KX_O_APPEND 0x0008
#define KX_O_SYNC 0x4010
#define KX_O_NONBLOCK 0x0080
#define KX_O_CREAT 0x0100
#define KX_O_TRUNC 0x0200
#define KX_O_EXCL 0x0400
#define KX_O_NOCTTY 0x0800
#define KX_O_LARGEFILE 0x2000
#define KX_O_DIRECTORY 0x10000
#define KX_O_NOFOLLOW 0x20000
#define KX_O_NOATIME 0x40000
#define KX_O_CLOEXEC 0x80000
#define KX_O_PATH 0x200000

#undef O_ACCMODE
#undef O_RDONLY
#undef O_WRONLY
#undef O_RDWR
#undef O_APPEND
#undef O_SYNC
#undef O_NONBLOCK
#undef O_CREAT
#undef O_TRUNC
#undef O_EXCL
#undef O_NOCTTY
#undef O_LARGEFILE
#undef O_DIRECTORY
#undef O_NOFOLLOW
#undef O_NOATIME
#undef O_CLOEXEC
#undef O_PATH

#define O_ACCMODE KX_O_ACCMODE
#define O_RDONLY KX_O_RDONLY
#define O_WRONLY KX_O_WRONLY
#define O_RDWR KX_O_RDWR
#define O_APPEND KX_O_APPEND
#define O_SYNC KX_O_SYNC
#define O_NONBLOCK KX_O_NONBLOCK
#define O_CREAT KX_O_CREAT
#define O_TRUNC KX_O_TRUNC
#define O_EXCL KX_O_EXCL
#define O_NOCTTY KX_O_NOCTTY
#define O_LARGEFILE KX_O_LARGEFILE
#define O_DIRECTORY KX_O_DIRECTORY
#define O_NOFOLLOW KX_O_NOFOLLOW
#define O_NOATIME KX_O_NOATIME
#define O_CLOEXEC KX_O_CLOEXEC
#define O_PATH KX_O_PATH

// Seek origins have the same values everywhere; <cstdio> defines the first three.
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif
#ifndef SEEK_DATA
#define SEEK_DATA 3
#define SEEK_HOLE 4
#endif
