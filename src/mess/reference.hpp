// Shared parts of the measured-scan readers: the line reader of the
// measured file with its error messages, the psi-step index, and the
// evaluation of one reference reflection (incident intensity I0 from its
// integrated intensity).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>
#include <utility>

#include "cryst/fcalc1.hpp"
#include "mess/measured_scan.hpp"
#include "state.hpp"

namespace zelka::mess {

// Reads the measured file line by line, counting lines for the messages.
class LineReader {
public:
    // name: the measured file's name as the messages show it (72 characters)
    LineReader(std::string_view name, std::istream& in) : name_(name), in_(in) {}
    // Next line without its line end (a trailing '\r' is dropped); false at
    // the end of the file.
    bool next(std::string& line);
    // Next line of a record that must still be there; stops the run at the
    // end of the file.
    void need(std::string& line, const char* what);
    int number() const { return n_; }

    // Stops the run: the measured file, the line number and what was expected.
    [[noreturn]] void fail(std::string_view what) const;
    [[noreturn]] void fail_at(int line_number, std::string_view what) const;

    // Fixed-column fields of the current line (1-based first column);
    // stop the run when the field does not convert.
    float real(std::string_view line, int col, int w, int d, const char* what) const;
    int integer(std::string_view line, int col, int w, const char* what) const;

private:
    std::string_view name_;
    std::istream& in_;
    int n_ = 0;
};

struct Reference;

// A read in progress: the run's set-up it reads for (read only), the work
// storage of the structure factors, and the scan it builds.
struct Reading {
    const intensity_data& s;
    fcalc1_work& w;
    MeasuredScan scan;

    Reading(const intensity_data& set_up, fcalc1_work& work) : s(set_up), w(work) {
        scan.points.assign(static_cast<std::size_t>(set_up.scan.nstep) + 1, kNoMeasurement);
    }
    void list(std::string line) { scan.lines.push_back(std::move(line)); }
    // A point of the primary reflection at step j; the minimum follows it.
    void store(int j, float v) {
        scan.points[static_cast<std::size_t>(j)] = v;
        scan.primary_found = true;
        if (v < scan.minimum) scan.minimum = v;
    }
    // A reference reflection that counts for I0.
    void count(const Reference& r);
};

// The part both readers share: the layout chosen by the extension ("obs":
// list layout), the message when no psi-scan point of the primary
// reflection was found (its first text line is the reader's own: the two
// readers write it differently), and a stop inside the reader turned into
// a MeasuredStop that keeps what the reader had listed.
template <class ListLayout, class FileLayout>
MeasuredScan read_measured(Reading& r, std::istream& file, ListLayout list_layout, FileLayout file_layout,
                           const char* file_missing) {
    try {
        LineReader in(r.s.measured.fmess, file);
        if (r.s.measured.ext == "obs")
            list_layout(r, in);
        else
            file_layout(r, in);
    } catch (Stop& stop) {
        throw MeasuredStop{{std::move(stop.lines)}, std::move(r.scan.lines)};
    }
    if (!r.scan.primary_found)
        for (const char* line : {"", "", file_missing, " the indices or the psi-range input by the user",
                                 " do not correspond to the measured primary reflection",
                                 " of the scan file, please check your input"})
            r.list(line);
    return std::move(r.scan);
}

// Step index of psi on the scan grid, (psi - psia) * zsw rounded with
// halves away from zero, kept inside 0..nstep.
int step_index(const intensity_data& s, float psi);

// A measured intensity of the primary reflection is a number below
// kNoMeasurement: a larger one would be taken for a step without a
// measurement, and the run would compare with a scan that has no values.
inline bool measurable(float v) { return v < kNoMeasurement; }

// One point of the primary reflection's psi-scan in a list layout: stored at
// its step when psi lies inside the scan range (the sixth number the
// intensity, below kNoMeasurement).
inline void store_list_point(Reading& r, const LineReader& in, float psi, float v) {
    if (psi < r.s.scan.psia || psi > r.s.scan.psie) return;
    if (!measurable(v)) in.fail("an intensity below 1.0E+20 counts per second (sixth number)");
    r.store(step_index(r.s, psi), v);
}

// One evaluated reference reflection: the columns of its listing line.
struct Reference {
    int h = 0, k = 0, l = 0;
    float theta = 0;   // Bragg angle (degrees)
    float sinthl = 0;  // sin(theta)/lambda
    float sum = 0;     // integrated intensity (counts per second)
    float fc = 0;      // |F|
    float astar = 1;   // sphere absorption factor A*
    float alor = 0;    // Lorentz factor 1/sin 2theta
    float polr = 0;    // polarisation factor
    float lext = 0;    // extinction length (micrometres)
    float ypsil = 0;   // extinction factor
    float text = 0;    // extinction depth R*ypsil (micrometres)
    float an = 0;      // mosaic factor
    float q = 0;       // reflecting power Q
    float i0q = 0;     // I0 times the cross section qcs
    float i0 = 0;      // its contribution to ri0 (I0, counts / cm^2 / s)
    bool usable = false;  // fc >= 0.001 and Q, an, qcs allow an I0 (no division by zero)
};

inline void Reading::count(const Reference& r) {
    scan.i0_sum += r.i0;
    ++scan.nref;
}

// Evaluates reference reflection h k l with Bragg angle theta (degrees)
// and integrated intensity sum, for the source's polarisation model: the
// tube beam's monochromator constant cmon, or for the synchrotron beam the
// degree of polarisation p of the record.  Calls fcalc1 in w (which stops
// the run when it has no storage), absor1 (only for amur < 31.5) and chuk.
Reference evaluate_reference(const intensity_data& s, fcalc1_work& w, int h, int k, int l, float theta, float sum,
                             Source source, float p = 0);

// Listing lines of the reference reflections.
std::string cad4_header();
std::string cad4_line(const Reference& r);
std::string hasyl4_header(bool list_layout);
std::string hasyl4_line(const Reference& r, bool list_layout);

}  // namespace zelka::mess
