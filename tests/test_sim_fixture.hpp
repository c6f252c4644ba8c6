// A run prepared up to the simulation: the job file is read and the crystal
// is set up by the program's own phases, the listing so far is dropped.
// Used by the simulation tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "sim/phases.hpp"
#include "sim/sim.hpp"
#include "support/text.hpp"

namespace simtest {

inline std::string scratch(const std::string& name) { return (text::scratch_dir("test-sim") / name).string(); }

struct JobLines {
    std::string title = "Silicon test";
    std::string plot = scratch("sim.ps");
    std::string cell = "5.4309 5.4309 5.4309 90. 90. 90.";
    std::string radiation = "Cu";
    std::string beam = "0.1 0.1 100. 10. 0.01";
    std::string scan = "-30. 30. 10. 0 10. 0.";
    std::string group = "227 1 1";
    std::vector<std::string> species = {"Siv       0.        0."};
    std::vector<std::string> atoms = {"1 0.0416667 0.125 0.125 0.125 0.0012 0.0012 0.0012 0. 0. 0."};
    std::string primary = "2 2 2 0. 0. -1. 1.";
    std::vector<std::string> tail;  // orientation matrix, measured file

    std::string text() const {
        std::string t = title + "\n" + plot + "\n" + cell + "\n" + radiation + "\n" + beam + "\n" +
                        scan + "\n" + group + "\n";
        for (const auto& l : species) t += l + "\n";
        for (const auto& l : atoms) t += l + "\n";
        t += primary + "\n";
        for (const auto& l : tail) t += l + "\n";
        return t;
    }
};

struct Run {
    zelka::intensity_data s;
    std::istringstream in;
    std::ostringstream out;

    explicit Run(const JobLines& job = JobLines()) : in(job.text()) {
        s.iin = &in;
        s.iout = &out;
        s.clock = [] { return zelka::ClockReading{2026, 3, 5, 9, 7, 3, 0}; };
        zelka::setup_run(s);  // everything zelka() does before the passes
        out.str("");
    }

    std::vector<std::string> lines() const { return text::split_lines(out.str()); }
};

inline bool finite_text(const std::string& t) {
    return t.find("nan") == std::string::npos && t.find("NaN") == std::string::npos &&
           t.find("inf") == std::string::npos && t.find("Inf") == std::string::npos;
}

}  // namespace simtest
