// The switch's register dump asked for from the first program: /init loads the switch module,
// sets a VLAN and a static address through the framework's control file, asks for a full dump,
// and the kernel log shows both. The module runs in the mips build only.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "kx_chipswitch_module.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "tests/platform/boot/initrd_fixture.h"
#include "tests/support/log_capture.h"

namespace {

void quiet(const char *) {}

const char kInit[] = "insmod /lib/modules/chipswitch.ko\n"
                     "echo vlan filtering on > /proc/switch/board\n"
                     "echo vlan add 100 lan1 untagged pvid > /proc/switch/board\n"
                     "echo fdb add 00:11:22:33:44:55 1 lan2 > /proc/switch/board\n"
                     "echo 10 > /proc/switch/board\n"
                     "echo dump > /proc/switch/board\n";

} // namespace

TEST(SwitchDumpBoot, InitSetsAVlanAndAnAddressAndTheDumpShowsThem)
{
    std::string ko = read_host_file(KX_CHIPSWITCH_KO);
    ASSERT_FALSE(ko.empty()) << KX_CHIPSWITCH_KO;
    std::string path = write_temp(xz(newc({{"lib", 040755, ""},
                                           {"lib/modules", 040755, ""},
                                           {"lib/modules/chipswitch.ko", 0100644, ko},
                                           {"init", 0100755, kInit}})));
    kx_init_set_console(quiet);
    const char *argv[] = {"kernel", "--initrd", path.c_str(), "board=kxm3", "HZ=440000000"};
    ASSERT_EQ(0, kx_boot_main(5, (char **)argv));
    remove(path.c_str());
    std::string text = log_text();
#ifdef KX_MIPS
    EXPECT_TRUE(std::regex_search(text, std::regex("rd mediatek reg 00000010: [0-9a-f]{8}\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\n 100:        0 .* 0000001 ")))
        << "VLAN 100 with lan1 (port 0) as its member";
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *[0-9]+ 00:11:22:33:44:55 0000010 ")))
        << "the static address on lan2 (port 1)";
    EXPECT_NE(std::string::npos, text.find("FDB COUNT 1\n"));
#else
    // The module's code does not run in the host build: there is no switch to ask.
    EXPECT_EQ(std::string::npos, text.find("rd mediatek reg"));
#endif
}
