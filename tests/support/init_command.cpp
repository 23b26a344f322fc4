// Runs one command of the first program from a test, as a line of /init would.
#include "tests/support/init_command.h"

#include "platform/boot/init_commands.h"

namespace {

std::string *sink;
void capture(const char *text) { *sink += text; }

} // namespace

int run_init_command(const std::vector<const char *> &words, std::string *out)
{
    out->clear();
    const struct kx_init_command *cmd = words.empty() ? nullptr : kx_init_find_command(words[0]);
    if (!cmd)
        return -1;
    std::vector<char *> argv;
    for (const char *w : words)
        argv.push_back(const_cast<char *>(w));
    sink = out;
    return cmd->fn((int)argv.size(), argv.data(), capture);
}
