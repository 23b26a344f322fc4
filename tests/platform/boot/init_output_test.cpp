// The first program's output carries bytes: cat copies a file exactly, NULs included, to the
// console and through a redirection.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/init_program.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {
std::string bytes;
void byte_sink(const char *data, size_t len) { bytes.append(data, len); }
} // namespace

TEST(InitOutput, CatCopiesBinaryFilesExactly)
{
    kx_vfs_init();
    kx_vfs_mkdir("/tmp", 01777);
    const std::string ports("\0\0\0\x04\0\x12\0\x05\0\0\0\x01", 12);
    ASSERT_EQ((ssize_t)ports.size(), kx_vfs_write_file("/tmp/ports", ports.data(), ports.size()));
    kx_init_set_console_bytes(byte_sink);
    EXPECT_EQ(0, kx_run_init_line("cat /tmp/ports"));
    EXPECT_EQ(ports, bytes);

    EXPECT_EQ(0, kx_run_init_line("cat /tmp/ports > /tmp/copy"));
    char buf[64];
    ASSERT_EQ((ssize_t)ports.size(), kx_vfs_read_file("/tmp/copy", buf, sizeof(buf)));
    EXPECT_EQ(ports, std::string(buf, ports.size()));

    // Text output of other commands still reaches the byte sink whole.
    bytes.clear();
    kx_run_init_line("echo hi");
    EXPECT_EQ("hi\n", bytes);
    kx_init_set_console_bytes(nullptr);
}
