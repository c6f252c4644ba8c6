// The job as a value: what the job file says, line by line, parsed and
// checked, with nothing derived from it.  read_job() reads a job file into
// a Job (stopping with the program's own messages), to_text() writes a Job
// back as job text, and read_job(to_text(job)) gives the same Job.
//
// The header uses the standard library only, so that the run state can
// hold the Job it ran.  Units are those of the job file: angles in degrees,
// lengths in Angstrom, the crystal and block radii in micrometres,
// intensities in counts per second.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelka {

struct Job {
    // Line 4: the primary beam.
    enum class Beam { Cu, Mo, Ag, synchrotron, wavelengths };
    struct Monochromator {
        float a = 0;            // lattice constant of the cubic crystal (Angstrom)
        int h = 0, k = 0, l = 0;// its reflection
        float f = 0;            // structure factor of that reflection (electrons)
        bool operator==(const Monochromator&) const = default;
    };
    struct Radiation {
        Beam beam = Beam::Cu;   // "Cu", "Mo", "Ag"; "1 ..." or "2 ..." synchrotron; else two wavelengths
        // synchrotron
        int polarisation = 1;   // +1 (line code 1) or -1 (line code 2)
        float wavelength = 0;   // Angstrom
        Monochromator monochromator;
        // two other wavelengths, in the order written: lambda 1 (Angstrom),
        // relative band width 1, weight 1, lambda 2, band width 2, weight 2
        std::array<float, 6> wavelengths{};
        // Equal when they describe the same beam: the members of the other
        // beam kinds do not count.
        bool operator==(const Radiation& o) const;
    };

    // Symmetry block of a space-group number above 230: operator k maps
    // x to x'_j = t[j] + sum over m of r[j][m] x_m (r 0, +1 or -1).
    struct Operator {
        std::array<float, 3> t{};                  // translations (cell fractions)
        std::array<std::array<float, 3>, 3> r{};   // r[j][m]: coefficient of x_m in x'_j
        bool operator==(const Operator&) const = default;
    };
    struct Operators {
        bool centrosymmetric = false;  // icent 1 (the inversion implied) or 2
        std::vector<Operator> ops;     // 1..24 operators
        bool operator==(const Operators&) const = default;
    };

    // One chemical-symbol line.
    struct Species {
        std::string symbol;     // up to 4 characters as in the species table, trailing blanks removed
        float fp = 0, fpp = 0;  // f', f'' (electrons; used for other wavelengths and synchrotron)
        bool operator==(const Species&) const = default;
    };
    // One atom line.
    struct Atom {
        int species = 0;        // index into species, 0-based (the line's species number minus 1)
        // false when the species number had a fraction (2.5): the atom is of
        // species 2 in the structure factors but counts in no species of
        // the cell contents
        bool counted = true;
        float occupancy = 0;    // occupancy x site multiplicity / general multiplicity
        std::array<float, 3> xyz{};   // fractional coordinates
        std::array<float, 6> beta{};  // beta11 beta22 beta33 beta12 beta13 beta23
        bool operator==(const Atom&) const = default;
    };

    std::string title;                 // line 1, up to 80 characters, trailing blanks removed
    std::string plot;                  // line 2, plot file name (72), trailing blanks removed
    std::array<float, 6> cell{};       // line 3: a, b, c, alpha, beta, gamma
    Radiation radiation;               // line 4
    std::array<float, 2> divergence{}; // line 5: parallel and normal to the scattering plane
    float crystal_radius = 0;          //   micrometres
    float block_radius = 0;            //   mosaic block radius, micrometres
    float mosaic = 0;                  //   mosaic spread
    std::array<float, 2> psi{};        // line 6: psia, psie
    float steps_per_degree = 0;        //   zsw as written (< 0: no profile)
    int nnn = 0;                       //   phase shift interval factor
    float drumin = 0;                  //   listing threshold
    float pmax = 0;                    //   top of the plot's intensity axis (0: none)
    int space_group = 0;               // line 7 (the numbers of atoms and species are the sizes below)
    std::optional<Operators> operators;// the symmetry block, present exactly when space_group > 230
    std::vector<Species> species;
    std::vector<Atom> atoms;
    std::array<int, 3> primary{};      // h k l of the primary reflection
    float primary_f = 0;               //   |F| (electrons), 0 = calculate it
    float primary_phase = 0;           //   phase (degrees), used when primary_f is given
    std::array<float, 2> psi_average{};//   psi1, psi2 of the measured primary intensity
    std::optional<std::array<float, 9>> ub;  // orientation matrix m1..m9, row by row
    std::optional<std::string> measured;     // measured file name (72, trailing blanks removed;
                                             // ".cal" is no file); only after the matrix
    // The lines after the measured-file name as written: the reference
    // reflections and correction constants that a beamline file's reader
    // takes from the job.
    std::string rest;

    bool operator==(const Job&) const = default;
};

// The points of the reading at which a caller acts, so that a stop on a
// later line comes after what it writes there: the run echoes the title,
// creates the plot file, writes the space-group report or the operator
// echo, and echoes the matrix.
enum class JobPoint { title, plot, symmetry, ub };

class JobEcho {
public:
    virtual ~JobEcho() = default;
    // job holds every line read so far.
    virtual void reached(JobPoint point, const Job& job) = 0;
};

// Reads and checks the job file from in to its end.  A line that cannot be
// read or used throws Stop with the lines of the program's message.
Job read_job(std::istream& in, JobEcho& echo);
// The same from a text, without a caller's echo.
Job parse_job(std::string_view text);

// Job text of a Job: numbers in the shortest form that reads back to the
// same value, integers as integers, f' and f'' in their ten columns.
// Throws std::invalid_argument for a Job that no job file can hold (a
// text field too long or with a line break, a symbol of more than four
// characters, operators that do not match the space-group number, a
// measured file without a matrix, a species index out of range).
std::string to_text(const Job& job);

}  // namespace zelka
