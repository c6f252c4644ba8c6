// Whole run of the silicon 2 2 2 example (Cu K-alpha, forbidden primary):
// the listing with the clock masked and the calculated-scan file against
// expected files that were checked by tests/e2e/sim_si222-cu_check.py, an
// independent double-precision calculation; that check runs again here
// when python3 with gemmi, cctbx and numpy is on the machine.  The plot
// file, with the date and time of its header masked, against the one that
// was rendered with ghostscript and looked at (docs/si222-cu.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/text.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;

namespace {

using whole_run::mask_times;
using whole_run::shell;
using whole_run::slurp;
fs::path e2e() { return whole_run::e2e_dir(); }

}  // namespace

TEST(SimEndToEnd, Silicon222Example) {
    const fs::path dir = text::fresh_dir(text::scratch_dir("sim-e2e"));
    const fs::path job = e2e() / "sim_si222-cu.job";
    ASSERT_EQ(shell("cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < '" + job.string() +
                    "' > listing"),
              0);
    const std::string listing = slurp(dir / "listing");
    EXPECT_EQ(mask_times(listing), slurp(e2e() / "sim_si222-cu.lis"));
    EXPECT_EQ(slurp(dir / "si222-cu.cal"), slurp(e2e() / "sim_si222-cu.cal"));
    EXPECT_EQ(whole_run::mask_plot_clock(slurp(dir / "si222-cu.ps")), slurp(e2e() / "sim_si222-cu.ps"));

    if (shell("/usr/bin/python3 -c 'import gemmi, numpy, cctbx.eltbx.xray_scattering' 2>/dev/null") == 0) {
        EXPECT_EQ(shell("/usr/bin/python3 '" + (e2e() / "sim_si222-cu_check.py").string() + "' '" +
                        (dir / "listing").string() + "' '" + (dir / "si222-cu.cal").string() +
                        "' > '" + (dir / "check.txt").string() + "'"),
                  0)
            << slurp(dir / "check.txt");
    }
    fs::remove_all(dir);
}
