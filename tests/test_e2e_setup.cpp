// The set-up part of a whole run: the silicon 2 2 2 job with Cu radiation,
// from the banner to the time report after the I0 estimate (job echo,
// space group, lattice, scattering-factor table, atoms, density,
// absorption, I0 estimate).  The expected listing
// tests/e2e/setup_si222-cu.lis was checked number by number against an
// independent calculation, tests/e2e/setup_si222-cu_check.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/text.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;


TEST(EndToEndSetup, Silicon222WithCopper) {
    const fs::path e2e = whole_run::e2e_dir();
    const fs::path dir = text::fresh_dir(text::scratch_dir("e2e-setup"));
    const whole_run::Outcome o = whole_run::run_job(e2e / "setup_si222-cu.job", dir);
    EXPECT_EQ(o.status, 0);
    // The listing up to and including the first elapsed-time report.
    EXPECT_EQ(whole_run::mask_times(o.listing, true), whole_run::slurp(e2e / "setup_si222-cu.lis"));
}
