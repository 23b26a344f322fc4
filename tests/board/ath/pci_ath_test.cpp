// PCI of the AR7240-family groups: the group-4 host and the group-7 root complexes.
#include <gtest/gtest.h>

#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/ptrace.h"
#include "platform/kernel/setup.h"
#include "tests/board/ath/ath_test_util.h"
#include "tests/support/log_capture.h"

using W = std::vector<std::pair<u32, u32>>;

namespace {

struct pci_dev *find_dev(unsigned int bus, unsigned int devfn)
{
    return pci_get_domain_bus_and_slot(0, bus, devfn);
}

std::vector<struct pci_dev *> all_devs()
{
    std::vector<struct pci_dev *> v;
    for (struct pci_dev *d = pci_get_next_dev(nullptr); d; d = pci_get_next_dev(d))
        v.push_back(d);
    return v;
}

// Keeps the order of the writes, so repeated writes to one register can be compared as a sequence,
// such as reset asserted and then released.
W only(const W &w, u32 off)
{
    W out;
    for (auto &x : w)
        if (x.first == off)
            out.push_back(x);
    return out;
}

} // namespace

TEST(AthPci, Group4InitResetsConfiguresAndRegisters)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    // Both reset bits are set and then released; the models without PCI stop after the first of
    // these writes.
    EXPECT_EQ(only(block_writes("ath-reset"), 0x24), (W{{0x24, 3}, {0x24, 0}}));
    W ddr;
    for (auto &w : block_writes("ath-ddr"))
        if (w.first >= 0x7c && w.first <= 0x98)
            ddr.push_back(w);
    EXPECT_EQ(ddr, (W{{0x7c, 0x10000000}, {0x80, 0x11000000}, {0x84, 0x12000000}, {0x88, 0x13000000},
                      {0x8c, 0x14000000}, {0x90, 0x15000000}, {0x94, 0x16000000}, {0x98, 0x07000000}}));
    W host = block_writes("ath-pci-host");
    // Must stop the test here, because begin() + 4 below would run past the end of a shorter list.
    ASSERT_GE(host.size(), 4u);
    // Compares just the first four writes, since the configuration cycles of the bus scan follow
    // in the same log.
    EXPECT_EQ(W(host.begin(), host.begin() + 4), (W{{0x00, 0x00010004}, {0x04, 0x356}, {0x1c, 3}, {0x24, 1}}));
    // The scan found the device at slot 17 and mapped its pin A to 50.
    struct pci_dev *dev = find_dev(0, PCI_DEVFN(17, 0));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->vendor, 0x5a5a);
    EXPECT_EQ(dev->irq, 50u);
    EXPECT_EQ(all_devs().size(), 1u) << "the host itself is hidden";
    EXPECT_FALSE(log_contains("PCI error")) << "failed probes of empty slots are silent";
}

TEST(AthPci, Group4ModelsWithoutPciStayInReset)
{
    ath_boot({4, 13, ATH_REV_AR7240}, {"no-buzzer"});
    EXPECT_EQ(only(block_writes("ath-reset"), 0x24), (W{{0x24, 3}}));
    EXPECT_TRUE(all_devs().empty());
}

TEST(AthPci, Group4ConfigurationCycles)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    struct pci_dev *dev = find_dev(0, PCI_DEVFN(17, 0));
    ASSERT_NE(dev, nullptr);
    struct pci_bus *bus = dev->bus;
    u32 v;

    kx_bus_log_clear();
    // Slot 0 is answered in software with all ones, cut to the width of the access: 0xffffffff for
    // four bytes, 0xffff for two.
    EXPECT_EQ(bus->ops->read(bus, 0, 0, 4, &v), 0);
    EXPECT_EQ(v, 0xffffffffu);
    EXPECT_EQ(bus->ops->read(bus, 0, 0, 2, &v), 0);
    EXPECT_EQ(v, 0xffffu);
    EXPECT_EQ(bus->ops->write(bus, 0, 4, 4, 0), 0);
    EXPECT_EQ(kx_bus_log_size(), 0u) << "the host itself: no register touched";

    // Fills the upper half of the device's dword at 0x04, which is where the two-byte read at 0x06
    // has to look.
    kx_ath_set(ATH_PCI_DEV, 0x04, 0xabcd0000);
    EXPECT_EQ(bus->ops->read(bus, PCI_DEVFN(17, 0), 0x06, 2, &v), 0);
    EXPECT_EQ(v, 0xabcdu);
    W w = block_writes("ath-pci-host");
    // Slot 17 is selected by address bit 17 (0x20000), and register 0x06 is rounded down to 0x04.
    // In 0x3a the low digit is the PCI configuration-read command. The high digit holds the
    // active-low byte enables: 0011 leaves bytes 2 and 3 enabled.
    EXPECT_EQ(W(w.begin(), w.begin() + 2), (W{{0x0c, 0x00020004}, {0x10, 0x3a}}));

    // A byte write lands in its lane of the device's register.
    kx_bus_log_clear();
    EXPECT_EQ(bus->ops->write(bus, PCI_DEVFN(17, 0), 0x0d, 1, 0x40), 0);
    w = block_writes("ath-pci-host");
    // Register 0x0d is byte 1 of the dword at 0x0c, so 0x40 is shifted to 0x4000. In 0xdb the
    // enables are 1101, which selects byte 1, and 0xb is the configuration-write command.
    EXPECT_EQ(W(w.begin(), w.begin() + 3), (W{{0x0c, 0x0002000c}, {0x10, 0xdb}, {0x14, 0x4000}}));
    EXPECT_EQ((kx_ath_get(ATH_PCI_DEV, 0x0c) >> 8) & 0xff, 0x40u);
    EXPECT_EQ(pci_read_config_dword(dev, PCI_VENDOR_ID, &v), 0);
    EXPECT_EQ(v, ATH_PCI_DEV_ID);

    // Type-1 cycle to a bus that does not exist: master abort, "device not found", errors cleared.
    struct pci_bus other = *bus;
    // Changes a copy, so the registered bus keeps its own number while the same access methods see
    // bus 2.
    other.number = 2;
    kx_bus_log_clear();
    EXPECT_EQ(other.ops->read(&other, PCI_DEVFN(1, 2), 0x10, 4, &v), PCIBIOS_DEVICE_NOT_FOUND);
    EXPECT_EQ(v, 0xffffffffu);
    // Bus 2 goes to bits 16 and up, device 1 function 2 (0x0a) to bits 8 and up, then comes
    // register 0x10, and the set low bit marks a type-1 cycle: 0x00020a11.
    EXPECT_EQ(block_writes("ath-pci-host")[0], (std::pair<u32, u32>{0x0c, 0x00020a11}));
    EXPECT_EQ(kx_ath_get(ATH_PCI_HOST, 0x1c), 0u);
    // An empty slot on the real bus must fail the same way for a write.
    EXPECT_EQ(bus->ops->write(bus, PCI_DEVFN(5, 0), 0x04, 2, 7), PCIBIOS_DEVICE_NOT_FOUND);
    EXPECT_FALSE(log_contains("error"));
}

TEST(AthPci, Group4BusErrorHook)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    struct pt_regs regs = {};
    // With no error recorded, the second argument decides the result: 1 gives 1 and 0 gives 2.
    EXPECT_EQ(board_be_handler(&regs, 1), 1);
    EXPECT_EQ(board_be_handler(&regs, 0), 2);
    // Plants a PCI error with its address in 0x1c and 0x20, and an AHB error with its address in
    // 0x24 and 0x28. The hook must then return 2 even though 1 is passed, report both and clear
    // both.
    kx_ath_set(ATH_PCI_HOST, 0x1c, 2);
    kx_ath_set(ATH_PCI_HOST, 0x20, 0x10001234);
    kx_ath_set(ATH_PCI_HOST, 0x24, 1);
    kx_ath_set(ATH_PCI_HOST, 0x28, 0x14000040);
    EXPECT_EQ(board_be_handler(&regs, 1), 2);
    EXPECT_TRUE(log_contains("PCI error 2 at PCI addr 0x10001234\n"));
    EXPECT_TRUE(log_contains("AHB error at AHB addr 0x14000040\n"));
    EXPECT_EQ(kx_ath_get(ATH_PCI_HOST, 0x1c), 0u);
    EXPECT_EQ(kx_ath_get(ATH_PCI_HOST, 0x24), 0u);
}

TEST(AthPci, Group7TwoRootComplexes)
{
    ath_boot({7, 1, ATH_REV_SCORPION}, {"no-buzzer"});
    std::string log = log_text();
    ASSERT_NE(log.find("kx40_pci_init\n"), std::string::npos);
    EXPECT_LT(log.find("kx40_pci_init\n"), log.find("kx20_pci_init\n"));
    // The mask drops the upper half of the dword, which is the PCI status and not part of the
    // command value.
    for (kx_ath_block b : {ATH_RC0_CTL, ATH_RC1_CTL, ATH_RC0_EP, ATH_RC1_EP})
        EXPECT_EQ(kx_ath_get(b, 0x04) & 0xffff, 0x356u) << b;
    EXPECT_EQ(kx_ath_get(ATH_RC0_APP, 0x50), 0x4000u);
    EXPECT_EQ(kx_ath_get(ATH_RC1_APP, 0x50), 0x4000u);
    std::vector<struct pci_dev *> devs = all_devs();
    ASSERT_EQ(devs.size(), 2u);
    // The device behind the second root complex gets CPU line 3, the first one's line 2.
    for (struct pci_dev *d : devs) {
        // Goes by the controller's index, so the check does not depend on the order in which the
        // devices are listed.
        struct pci_controller *hose = (struct pci_controller *)d->bus->sysdata;
        EXPECT_EQ(d->irq, hose->index ? 3u : 2u);
        EXPECT_EQ(d->vendor, 0x5a5a);
        EXPECT_EQ(d->device, hose->index ? 5 : 4);
        EXPECT_EQ(hose->mem_offset, 0u) << "revision bits 8-15 are not 0";
    }
}

TEST(AthPci, Group7ConfigurationWindow)
{
    ath_boot({7, 1, ATH_REV_AR7240}, {"no-buzzer"});
    std::vector<struct pci_dev *> devs = all_devs();
    // With this revision one device is found, where the Scorpion revision above gives two.
    ASSERT_EQ(devs.size(), 1u);
    struct pci_bus *bus = devs[0]->bus;
    EXPECT_EQ(((struct pci_controller *)bus->sysdata)->mem_offset, 0x10000000u)
        << "revision bits 8-15 are 0";
    u32 v;
    kx_bus_log_clear();
    // Device-function 0 is the one that answers here; another must be refused before a register is
    // read or written.
    EXPECT_EQ(bus->ops->read(bus, PCI_DEVFN(1, 0), 0, 4, &v), PCIBIOS_DEVICE_NOT_FOUND);
    EXPECT_EQ(bus->ops->write(bus, PCI_DEVFN(1, 0), 0, 4, 0), PCIBIOS_DEVICE_NOT_FOUND);
    EXPECT_EQ(kx_bus_log_size(), 0u) << "device-function 8: nothing touched";
    // The call still reports success although the device keeps its own value in this byte.
    EXPECT_EQ(bus->ops->write(bus, 0, 0x3d, 1, 0x33), 0);
    EXPECT_EQ(kx_ath_get(ATH_RC0_EP, 0x3c) & 0xff00, 0x0100u) << "pin is read-only in the device";
    // Offset 0x0e is the upper half of the dword at 0x0c, and the byte at 0x0f read next is the
    // top of the same value, 0xbe.
    EXPECT_EQ(bus->ops->write(bus, 0, 0x0e, 2, 0xbeef), 0);
    EXPECT_EQ(kx_ath_get(ATH_RC0_EP, 0x0c) >> 16, 0xbeefu);
    EXPECT_EQ(bus->ops->read(bus, 0, 0x0f, 1, &v), 0);
    EXPECT_EQ(v, 0xbeu);
    EXPECT_EQ(bus->ops->read(bus, 0, 0x02, 2, &v), 0);
    EXPECT_EQ(v, 0x0004u);
}

TEST(AthPci, Group7LinkDownIsSkipped)
{
    // The value has to be planted by the models callback: by the time ath_boot returns, the kernel
    // has already looked at the link.
    ath_boot({7, 1, ATH_REV_WASP}, {"no-buzzer"}, 400000000, [] { kx_ath_set(ATH_RC0_APP, 0x18, 3); });
    EXPECT_TRUE(all_devs().empty());
    EXPECT_EQ(kx_pci_controllers(), nullptr);
    EXPECT_EQ(kx_ath_get(ATH_RC0_CTL, 0x04) & 0xffff, 0u) << "skipped before any write";
}

TEST(AthPci, Group7BusErrorHook)
{
    ath_boot({7, 1, ATH_REV_SCORPION}, {"no-buzzer"});
    // The PCI error sits in the second root complex and the AHB error in the first, so the hook
    // has to look at both. The report follows the order of the controllers, not the order of these
    // writes.
    kx_ath_set(ATH_RC1_CTL, 0x1c, 1);
    kx_ath_set(ATH_RC1_CTL, 0x20, 0x12000010);
    kx_ath_set(ATH_RC0_CTL, 0x24, 1);
    kx_ath_set(ATH_RC0_CTL, 0x28, 0x10000020);
    write_c0_cause(0x1c);
    struct pt_regs regs = {};
    // Drops the boot messages, so the whole log can be compared with the hook's report.
    log_reset();
    EXPECT_EQ(board_be_handler(&regs, 0), 2);
    EXPECT_EQ(log_text(), "AHB error at AHB address 0x10000020\nPCI status: 0x10\n"
                          "PCI error 1 at PCI addr 0x12000010\nPCI status: 0x10\n"
                          "kx20 data bus error: cause 0x1c\n");
    EXPECT_EQ(kx_ath_get(ATH_RC1_CTL, 0x1c), 0u);
    EXPECT_EQ(kx_ath_get(ATH_RC0_CTL, 0x24), 0u);
    // With both errors cleared, the second argument decides again.
    EXPECT_EQ(board_be_handler(&regs, 1), 1);
}
