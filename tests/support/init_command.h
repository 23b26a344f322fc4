// Runs one command of the first program from a test, as a line of /init would.
#pragma once

#include <string>
#include <vector>

// words[0] names the command; what it prints goes to *out (cleared first). The command's
// result, or -1 when no such command is registered.
int run_init_command(const std::vector<const char *> &words, std::string *out);
