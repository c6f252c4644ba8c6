// The multiple-diffraction simulation: quantities of a pass and of one
// event, and the routines of each phase (search, intensities, events list,
// scan profile).  simulate() in simulate.cpp runs them for every wavelength
// pass, on several threads where the pass is large (see there):
//
//   primary_pass -> search_events (by parts of slabs of the index grid)
//   -> in chunks of events: request_structure_factors, event_intensity and
//   the crossings' profile constants, list_crossings (in event order), the
//   crossings added to the scan by ranges of steps -> pass_result
//   -> write_pass_block
//
// A pass returns its record (PassResult, state.hpp); the pass block of the
// listing, the plot and the summary are written from the records.
//
// add_event_to_scan is the same addition for one event at a time (tests).
//
// All reals are single precision; the formulas are evaluated in the order
// in which they are written in the comments, so that the listing is
// reproducible to the last printed digit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cryst/angles.hpp"
#include "sim/sftable.hpp"
#include "state.hpp"

namespace zelka::sim {

constexpr int kMaxList = 600;           // events-list entries per pass

// Metric tensor of the reciprocal cell: a*^2, a*b* cos gamma*, a*c* cos beta*,
// b*^2, b*c* cos alpha*, c*^2.
using Metric = Cell::Metric;
inline Metric reciprocal_metric(const intensity_data& s) { return s.cell.reciprocal_metric(); }

// G applied to (h, k, l), formed like g1..g3 of the primary reflection.
inline void metric_apply(const Metric& m, float h, float k, float l, float& g1, float& g2,
                         float& g3) {
    g1 = h * m.aa + k * m.ab + l * m.ac;
    g2 = h * m.ab + k * m.bb + l * m.bc;
    g3 = h * m.ac + k * m.bc + l * m.cc;
}
// |H|^2 of integer indices.
inline float metric_q2(const Metric& m, int h, int k, int l) {
    float g1, g2, g3;
    const float fh = float(h), fk = float(k), fl = float(l);
    metric_apply(m, fh, fk, fl, g1, g2, g3);
    return fh * g1 + fk * g2 + fl * g3;
}

// Fixed before the first pass and used by every pass.
struct RunConst {
    Metric g;
    std::array<float, 3> uref{};  // psi reference direction (along a*, b*, c*)
    float ulen = 0;               // its length
    std::array<float, 3> wref{};  // uref x (ihp, ikp, ilp), plain components
    float tblk = 0;               // mean path through one mosaic block (cm)
    float pol = 0;                // degree of linear polarisation of the beam
    // In double, for the crossing angles: the metric applied to H and to
    // uref, |H|^2, uref.G.H, uref x H (plain components), sqrt(det G), |H|.
    std::array<double, 3> gh{}, gu{}, w{};
    double hh = 0, uh = 0, sdet = 0, hlen = 0;
};
// Reference direction (and psid through upsi when the orientation matrix
// was read), tblk.  Writes s.results.uref.
RunConst run_constants(intensity_data& s);

// Geometry of one wavelength pass.
struct PassGeom {
    int ipass = 0;
    float alamp = 0, dllp = 0, wtp = 0;
    bool beyond = false;  // alamp * stlp > 1: the primary reflection is out of reach
    float hp = 0, hp2 = 0;
    float ak = 0, akmin = 0, akmax = 0;
    float thp = 0, thpd = 0;
    float akc = 0, cmin = 0, cmax = 0;
    float lcm = 0;        // wavelength in cm
    float pax_lo = 0, pax_hi = 0, q2max = 0;  // limits of tests 1 and 2
    int hmax = 0, kmax = 0, lmax = 0;
    int nev360 = 0;       // events of the 360-degree scan (doubled after the search)
    int prager = 0;       // Prager estimate of the operative reflections
};
// Pass set-up: line 1 for ipass = 0, line 2 for ipass = 1.  Throws Stop
// when the cell is too large for the event search (index limit above 1e6
// or more than 1e12 grid points).
PassGeom pass_geometry(const intensity_data& s, int ipass);
// Prager count trunc(4 pi^2 V cos thp / alamp^3), limited to the int range.
int prager_count(float vol, float thp, float alamp);

// One event (a lattice point that crosses the Ewald sphere).
struct Event {
    int he = 0, ke = 0, le = 0;
    float ge1 = 0, ge2 = 0, ge3 = 0;
    float q2e = 0, pax = 0, rho2 = 0, rho = 0, qax = 0;
    float cosd = 0, beta = 0, betad = 0;
    float phie = 0;
    float psi1e = 0, psi2e = 0;
    int hc = 0, kc = 0, lc = 0;
    float stle = 0, stlc = 0;
    float the = 0, thc = 0;
};

// Tests of one candidate point; on success fills the geometry of the event
// (crossings, coupling reflection, Bragg angles) and returns true.
bool event_geometry(const intensity_data& s, const RunConst& rc, const PassGeom& pg, int he,
                    int ke, int le, Event& ev);

// The events of the rows k0 <= ke <= k1 of the slab he of the search grid
// (-kmax..kmax: the whole slab), in search order, appended to out; returns
// their number.  The rows one after another give the slab.
std::size_t search_slab(const intensity_data& s, const RunConst& rc, const PassGeom& pg, int he, int k0, int k1,
                        std::vector<Event>& out);

// Visits every candidate point in search order; calls on_event(ev) for
// every event and counts pg.nev360 (not yet doubled).
template <class OnEvent>
void search_events(const intensity_data& s, const RunConst& rc, PassGeom& pg, OnEvent&& on_event) {
    Event ev;
    for (int he = -pg.hmax; he <= pg.hmax; ++he)
        for (int ke = -pg.kmax; ke <= pg.kmax; ++ke)
            for (int le = -pg.lmax; le <= pg.lmax; ++le) {
                if (he == 0 && ke == 0 && le == 0) continue;
                if (!event_geometry(s, rc, pg, he, ke, le, ev)) continue;
                ++pg.nev360;
                on_event(static_cast<const Event&>(ev));
            }
}

// Primary reflection of a pass.
struct Primary {
    float c2 = 0;  // cos 2 thp
    float absp = 1, polp = 0, qp = 0, rrl = 0;
    float pha = 0, phb = 0, alorp = 0, fwhmp = 0;
    float anb = 1, ysig = 0, ypi = 0, tef = 0;
    float pkin = 0, ai0s = 0, aip = 0, aipb = 0, vbr = 0;
    float phrad = 0;  // phase of the primary that the events' interference term takes (radians)
};
// The primary's phase as the pass blocks list it (radians): above pi
// shifted by -2 pi.
inline float listed_phase(float phrad) { return phrad > kPi ? phrad - kTwoPi : phrad; }
// The primary reflection of a pass.  The first pass takes the phase as the
// set-up leaves it, a later pass the phase as the first pass block listed
// it (the same angle, but 2 pi less above pi, which moves the interference
// term's cosine in its last bits: kept so that the scans do not change).
Primary primary_pass(const intensity_data& s, const RunConst& rc, const PassGeom& pg);

// Intensities, widths and profile shape of one event.
struct EventInt {
    float fe = 0, phe = 0, fc = 0, phc = 0;
    int iext = 0;
    float qe = 0, qc = 0, rre = 0;
    float dlo = 0, dhi = 0, wlo = 0, whi = 0, fwhm = 0, alore = 0;
    float slo = 0, shi = 0, amix = 0;
    float gl = 0, gh = 0, ll = 0, lh = 0;  // unit-area Gaussian and Lorentzian heights
    float sclo = 0, schi = 0, pkh = 0;
    float ae = 1, ac = 1, abse = 1, abspc = 1;
    float poh = 0, pol2 = 0, pohl = 0, p12 = 0, pint = 0;
    float re = 0, rcp = 0, rce = 0, tc = 0, tpe = 0, tz = 0;
    float aizel = 0, aiauf = 0, aimx = 0, aimxw = 0, phtrip = 0;
    bool degenerate = false;  // no width or no Lorentz factor: carries no intensity
};
// The requests of one event's structure factors (secondary, then coupling).
void request_structure_factors(SfTable& table, const Event& ev);
// Intensities of one event whose structure factors the table holds.
void event_intensity(const intensity_data& s, const RunConst& rc, const PassGeom& pg, const Primary& pp,
                     const Event& ev, const SfTable& table, EventInt& ei);
// Profile shape from wlo, whi, amix (and degenerate): the Gaussian widths
// slo, shi and, for an event with a profile, the unit-area heights of the
// two sides and their common peak height pkh.
void profile_shape(EventInt& ei);
// A(r, c) of the limiting half angles (degrees).
float limit_angle(float r, float c, float qax, float rho2, float rho);

// One entry of the events list: a crossing whose intensity reaches drumin.
struct list_entry {
    int he = 0, ke = 0, le = 0;    // secondary reflection
    float fe = 0, the = 0;         // its |F| and Bragg angle (radians)
    int hc = 0, kc = 0, lc = 0;    // coupling reflection
    float fc = 0, thc = 0;         // its |F| and Bragg angle (radians)
    float izelka = 0;              // anb^2 aizel
    float iaufhe = 0;              // anb^2 aiauf
    float p12 = 0, abse = 0;
    int cross = 0;                 // 1 first crossing ("i-o"), 2 second ("o-i")
    float fwhm = 0, betad = 0;     // degrees
    float psi = 0;                 // psi of the crossing (degrees): the sort key
    float phe = 0, phc = 0;        // phases of secondary and coupling reflection (radians)
    evt_row curve;                 // its row of the plot's event curves
};

// The events list of one pass.
struct EventsList {
    int nlist = 0;
    int nrange = 0;
    int max_listed = kMaxList;    // entries allowed (run_options::max_listed; < 0: any number)
    std::vector<list_entry> e;    // grows beyond kMaxList only for a run without the limit
    EventsList() : e(kMaxList) {}
    void reset() { nlist = 0; nrange = 0; }
};
// What list_crossings does with an event, known before it is called: -1
// when it enters the list, else the number of its crossings that only
// count for nrange (0..2).  Threads may ask for different events at once.
int list_share(const intensity_data& s, const Event& ev, const EventInt& ei);
// Puts the two crossings of the event into the list (throws Stop on the
// 601st entry).
void list_crossings(const intensity_data& s, const PassGeom& pg, const Event& ev,
                    const EventInt& ei, const Primary& pp, EventsList& list);
// Stable sort of entries 1..nlist by psi.
void sort_list(EventsList& list);
// The measured primary intensity and its standard deviation that the
// block of pass ipass lists: for tube radiation the line's share, 2/3 for
// K-alpha1 and half of that for K-alpha2; for synchrotron radiation all.
struct MeasuredShare {
    float aiprm = 0, siprm = 0;
};
MeasuredShare measured_share(const intensity_data& s, int ipass);
// The record of a finished pass: its primary block, the rows of its events
// table (the list sorted by psi, the entries within psia..psie), the plot's
// event rows (every entry) and its counts.  Sorts the list.
PassResult pass_result(const intensity_data& s, const PassGeom& pg, const Primary& pp, EventsList& list);
// The listing block of a pass from its record: header, primary block,
// table, counts, and the time report.
void write_pass_block(intensity_data& s, const PassResult& r);
// The values a row of the events table prints for a list entry of pass
// `pass` (1 or 2), before they are rounded to their columns.
listed_event printed_values(const list_entry& entry, int pass);
// One row of the events table (132 columns) from those values, or from a
// list entry.
void table_row(const listed_event& values, std::string& row);
void table_row(const list_entry& entry, std::string& row);
// Phase in radians as printed: degrees, above 180 shifted by -360.
float phase_degrees(float ph);

// Adds both crossings of the event to the calculated scan (gate of zsw0,
// drum1; counts nprof).
void add_event_to_scan(intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp);
// Which code adds a crossing to the scan: the fastest that gives the same
// sums (four steps at a time where it can), or one step at a time.
enum class ProfilePath { fastest, scalar };
// One crossing at psc; first = the "i-o" crossing.
void add_crossing(intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp,
                  float psc, bool first, ProfilePath path = ProfilePath::fastest);
// Steps lo..hi (inclusive; empty when lo > hi) of a crossing's narrow side:
// from the centre step ic away from the other crossing while psi stays
// within betad of the crossing psc.
struct StepRange {
    int lo = 0, hi = -1;
};
StepRange narrow_steps(float psia, float zsw, float psc, float betad, int ic, int nstep, bool first);
// The crossings of a batch of events that pass the gate of the scan,
// prepared once and then added to ranges of steps, in event order (each
// step's sum runs over the crossings in the order a serial run adds them).
class ScanCrossings {
public:
    struct Item;
    ScanCrossings();
    ~ScanCrossings();
    // Room for the crossings of n events; none is used yet.
    void resize(std::size_t n);
    // The two crossings of event i, when they pass the gate.  Threads may
    // prepare different events at once.
    void prepare(std::size_t i, const intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp);
    // Crossings of event i that enter the scan (0 or 2).
    int count(std::size_t i) const { return used_[i] ? 2 : 0; }
    // Adds every prepared crossing, in event order, to the steps j0..j1.
    void add_to_scan(intensity_data& s, int j0, int j1, ProfilePath path = ProfilePath::fastest) const;

private:
    std::vector<Item> items_;
    std::vector<unsigned char> used_;
};
// After the last pass: primary base and extremes of the scan.
void complete_scan(intensity_data& s);

// Shift (in steps) of the measured scan against the calculated one scaled
// by c that gives the smallest relative deviation; 0 when no shift has a
// measured value to compare.
int shift_search(const intensity_data& s, float c);
// The measured primary intensity of all lines and its standard deviation
// as the summary and the plot show them (iprim_obs, siprim_obs).
MeasuredShare measured_primary(const intensity_data& s);
// Comparison with the measured scan (imes): ishift, dpsi, then the
// measured block.
void measured_comparison(intensity_data& s);
// The measured block of the summary: deviation in psi, measured extremes,
// I-prim (iprim_obs) and background with their standard deviations.
void measured_block(intensity_data& s);

// Calculated-scan file name from the measured-file name (cut 4) or, when
// none is named, the plot-file name (cut 3; cut 4 for a PDF, SVG or PNG
// name): text(72).
std::string scan_file_name(const std::string& fmess, const std::string& fplot);

}  // namespace zelka::sim
