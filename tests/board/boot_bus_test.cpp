// Every board model boots without touching an address that no hardware model answers: the models
// are on the bus from the moment the board exists, whichever driver binds to them later.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/bootloader.h"
#include "platform/boot/start.h"
#include "tests/support/log_capture.h"

namespace {

struct Boot {
    const char *name;
    const char *args[4];
};

const Boot kBoots[] = {
    {"kxb_t_sfp_usb_sd", {"board=kxb-t", "hw_opt=120004", nullptr}},
    {"kxb_t_bootflash_window", {"board=kxb-t", "hw_opt=4004", nullptr}},
    {"kxa_t", {"board=kxa-t", "hw_opt=0", nullptr}},
    {"kxm1", {"board=kxm1", "hw_opt=0", nullptr}},
    {"kxm1_disable_pci", {"board=kxm1", "hw_opt=0", "disable-pci"}},
    {"kxm3_ext_pins", {"board=kxm3", "hw_opt=10", nullptr}},
    {"kxm3_disable_pci", {"board=kxm3", "hw_opt=0", "disable-pci"}},
    {"kxq5_t", {"board=kxq5-t", "hw_opt=0", nullptr}},
    {"kxq5_t_disable_pci", {"board=kxq5-t", "hw_opt=4", "disable-pci"}},
    {"unknown_board", {"board=zz9", "hw_opt=0", nullptr}},
};

void PrintTo(const Boot &b, std::ostream *os) { *os << b.name; }

class BootBus : public testing::TestWithParam<Boot> {};

} // namespace

TEST_P(BootBus, NoUnmappedAccess)
{
    const Boot &b = GetParam();
    const char *args[5] = {"HZ=440000000"};
    int n = 1;
    for (const char *a : b.args)
        if (a)
            args[n++] = a;
    kx_bootloader_set_args(n, args);
    start_kernel();
    EXPECT_FALSE(log_contains("bus: unmapped")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Models, BootBus, testing::ValuesIn(kBoots),
                         [](const testing::TestParamInfo<Boot> &i) { return std::string(i.param.name); });
