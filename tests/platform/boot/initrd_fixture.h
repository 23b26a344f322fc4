// RAM disks for boot tests: a newc cpio of a few entries, xz-compressed, in a temporary file.
#pragma once

#include <string>
#include <vector>

struct Entry {
    std::string name;
    unsigned mode;
    std::string data;
    // Entries of one inode (nlink 2 or more) are hard links; 0 gives each entry its own.
    unsigned ino = 0;
    unsigned nlink = 1;
};

std::string newc(const std::vector<Entry> &entries);
std::string xz(const std::string &in);
// A host file's bytes (empty when it cannot be read), such as a module built beside the test.
std::string read_host_file(const char *path);
// The data in a new temporary file; its path.
std::string write_temp(const std::string &data);
// One boot of the kernel program in a child process with `script` as /init and the further
// arguments after the RAM disk's; the console it showed, ending "init status: N\n" with the
// script's status, and kx_boot_main's result (-1 when the child did not exit).
std::string boot_in_child(const char *script, const std::vector<std::string> &args, int *status);
