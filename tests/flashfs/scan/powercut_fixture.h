// The power-cut sweep: a workload of synced steps is run once without cuts, then again with the
// power cut at its first, second, ... flash operation until it runs through. After each cut the
// device mounts, its counts agree with the blocks, every step synced before the cut is there byte
// for byte, the step that was cut shows only its own old or new bytes, and the device goes on
// working.
#pragma once

#include <functional>
#include <memory>

#include "tests/flashfs/scan/scan_fixture.h"

struct PowerCutWorkload {
    int n_steps = 0;
    // Runs before the cuts are armed (may be empty); it is not synced step by step.
    std::function<void(ScanDev &)> setup;
    std::function<void(ScanDev &, int step)> run_step;
    // The reference run without cuts ends with this check (may be empty).
    std::function<void(ScanDev &)> check_reference;
    // Cuts at operations first_cut, first_cut + cut_stride, ...: a long sweep can be shared
    // between tests that together cut everywhere.
    u32 first_cut = 1;
    u32 cut_stride = 1;
};

// Each run gets a fresh device from make_dev. Returns the number of cuts made.
int power_cut_sweep(const std::function<std::unique_ptr<ScanDev>()> &make_dev,
                    const PowerCutWorkload &w);
