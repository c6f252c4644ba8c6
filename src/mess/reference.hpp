// Shared parts of the measured-scan readers: the line reader of the
// measured file with its error messages, the psi-step index, and the
// evaluation of one reference reflection (incident intensity I0 from its
// integrated intensity).
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "state.hpp"

namespace zelka::mess {

// Sentinel of the last step index: no psi-scan point stored yet.
constexpr int kNoPoint = 1'000'000'000;

// Reads the measured file line by line, counting lines for the messages.
class LineReader {
public:
    LineReader(intensity_data& s, std::istream& in) : s_(s), in_(in) {}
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
    intensity_data& s_;
    std::istream& in_;
    int n_ = 0;
};

// The part both readers share: reset of what a reader fills, the layout
// chosen by the extension ("obs": list layout), and the message with
// imes = 0 when no psi-scan point of the primary reflection was found.
template <class ListLayout, class FileLayout, class NoPointMessage>
void read_measured(intensity_data& s, ListLayout list_layout, FileLayout file_layout,
                   NoPointMessage no_point_message) {
    s.ri0 = 0;
    s.bgr = 0;
    s.nref = 0;
    int j = kNoPoint;
    if (s.mesfile && !s.aintm.empty()) {
        LineReader in(s, *s.mesfile);
        if (s.ext == "obs")
            list_layout(s, in, j);
        else
            file_layout(s, in, j);
    }
    if (j == kNoPoint) {
        no_point_message(s);
        s.imes = 0;
    }
}

// Step index of psi on the scan grid, (psi - psia) * zsw rounded with
// halves away from zero, kept inside 0..nstep.
int step_index(const intensity_data& s, float psi);

// One point of the primary reflection's psi-scan in a list layout: stored at
// its step (j) when psi lies inside the scan range; aimin follows it.
inline void store_list_point(intensity_data& s, float psi, float v, int& j) {
    if (psi < s.psia || psi > s.psie) return;
    j = step_index(s, psi);
    s.aintm[j] = v;
    if (v < s.aimin) s.aimin = v;
}

// Polarisation model of a reference reflection.
enum class Beam {
    Tube,        // monochromated tube beam: polarisation constant cmon
    Synchrotron  // synchrotron beam with its degree of polarisation P
};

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

// Evaluates reference reflection h k l with Bragg angle theta (degrees),
// integrated intensity sum and, for the synchrotron beam, degree of
// polarisation p.  Calls fcalc1 (which stops the run when it has no storage),
// absor1 (only for amur < 31.5) and chuk.
Reference evaluate_reference(intensity_data& s, int h, int k, int l, float theta, float sum, Beam beam,
                             float p = 0);

// Listing lines of the reference reflections.
std::string cad4_header();
std::string cad4_line(const Reference& r);
std::string hasyl4_header(bool list_layout);
std::string hasyl4_line(const Reference& r, bool list_layout);

}  // namespace zelka::mess
