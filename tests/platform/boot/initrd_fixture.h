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
// The data in a new temporary file; its path.
std::string write_temp(const std::string &data);
