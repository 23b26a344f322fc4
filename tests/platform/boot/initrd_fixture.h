// RAM disks for boot tests: a newc cpio of a few entries, xz-compressed, in a temporary file.
#pragma once

#include <string>
#include <vector>

struct Entry {
    std::string name;
    unsigned mode;
    std::string data;
};

std::string newc(const std::vector<Entry> &entries);
std::string xz(const std::string &in);
// A host file's bytes (empty when it cannot be read), such as a module built beside the test.
std::string read_host_file(const char *path);
// The data in a new temporary file; its path.
std::string write_temp(const std::string &data);
