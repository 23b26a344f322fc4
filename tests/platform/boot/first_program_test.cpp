// What a booted board shows the first program: its own task name, and the platform's class
// directories whether or not the board has devices of that class.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/init_commands.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/sched.h"

namespace {

std::string seen_comm;
int seen_pid;
int cmd_whoami(int, char **, void (*)(const char *))
{
    seen_comm = get_current()->comm;
    seen_pid = get_current()->pid;
    return 0;
}
KX_INIT_COMMAND("kx-whoami", cmd_whoami)

void quiet(const char *) {}

} // namespace

TEST(FirstProgram, RunsUnderItsOwnNameAndSeesTheLedClass)
{
    kx_init_set_console(quiet);
    // A board without LED nodes, whose /init asks who it is.
    const char *args[] = {"kernel", "board=zz9", "hw_opt=0"};
    EXPECT_EQ(0, kx_boot_main(3, (char **)args));
    struct kstat st;
    EXPECT_EQ(0, kx_vfs_stat("/sys/class/leds", &st)) << "the LED class is always there";
    EXPECT_TRUE(S_ISDIR(st.mode));
    // The default /init is a script run by the boot task; what a command of it sees:
    kx_run_init_line("kx-whoami");
    EXPECT_EQ("init", seen_comm);
    EXPECT_EQ(1, seen_pid);
}
