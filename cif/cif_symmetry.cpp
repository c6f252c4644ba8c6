// Symmetry of a CIF structure against the program's space-group table.
#include "cif_symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <set>

#include "cryst/cell.hpp"
#include "cryst/spacegroup.hpp"

namespace zelka::cifjob {

namespace {
// Finds a form in which a job can state the symmetry of a structure, and supplies the operator
// arithmetic for it. closure completes a list of operators to a group; choose_symmetry takes such
// a full list and compares it with the operator sets that table_groups expands once from the
// program's table. Translations are integers in 24ths of a cell edge, wrapped into one cell so
// that equal operators compare equal. metric_tensor gives the matrix with which keeps_metric tests
// an operator against the cell and site_symmetry measures how far an operator moves an atom.
int mod24(int v) { return ((v % kDen) + kDen) % kDen; }

std::array<int, 3> centring_of(char letter) {
    switch (letter) {
        case 'A': return {0, 12, 12};
        case 'B': return {12, 0, 12};
        case 'C': return {12, 12, 0};
        case 'I': return {12, 12, 12};
        default: return {0, 0, 0};
    }
}

std::vector<std::array<int, 3>> centring_vectors(char letter) {
    std::vector<std::array<int, 3>> v{{0, 0, 0}};
    if (letter == 'F') {
        v.push_back({12, 12, 0});
        v.push_back({12, 0, 12});
        v.push_back({0, 12, 12});
    } else if (letter == 'A' || letter == 'B' || letter == 'C' || letter == 'I') {
        v.push_back(centring_of(letter));
    }
    return v;
}

Op translated(const Op& op, const std::array<int, 3>& c) { return op.add_centering(c); }

std::set<std::array<int, 9>> rotations(const std::vector<Op>& ops) {
    std::set<std::array<int, 9>> r;
    for (const Op& op : ops) {
        std::array<int, 9> flat;
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m) flat[3 * j + m] = op.rot[j][m];
        r.insert(flat);
    }
    return r;
}

// The group in coordinates shifted by p: x' = x + p, so t' = t + (I - R) p.
Op shifted(const Op& op, const std::array<int, 3>& p) {
    Op s = op;
    for (int j = 0; j < 3; ++j) {
        int rp = 0;
        // The inversion through the origin with p = (3, 3, 3), a shift of 1/8, gives t' = 0 + 3 +
        // 3 = 6, that is -x+1/4 on each axis.
        for (int m = 0; m < 3; ++m) rp += coefficient(op, j, m) * p[m];
        s.tran[j] = op.tran[j] + p[j] - rp;
    }
    return s.wrap();
}
}  // namespace

// The inversion applied after op, -(R x + t), negates rotation and translation alike. Wrapping
// turns a translation of -6 into 18, so the result can be looked up among wrapped operators.
Op inverted_through_origin(const Op& op) {
    Op n{op.negated_rot(), {-op.tran[0], -op.tran[1], -op.tran[2]}};
    return n.wrap();
}

std::array<double, 3> apply(const Op& op, const std::array<double, 3>& x) {
    std::array<double, 3> y{};
    for (int j = 0; j < 3; ++j) {
        double v = static_cast<double>(op.tran[j]) / kDen;
        for (int m = 0; m < 3; ++m) v += coefficient(op, j, m) * x[m];
        y[j] = v;
    }
    return y;
}

bool is_identity_rotation(const Op& op) { return op.rot == Op::identity().rot; }

std::string triplet(const Op& op) {
    static constexpr char axis[3] = {'x', 'y', 'z'};
    std::string out;
    for (int j = 0; j < 3; ++j) {
        if (j > 0) out += ',';
        std::string term;
        for (int m = 0; m < 3; ++m) {
            const int c = coefficient(op, j, m);
            if (c == 0) continue;
            if (c < 0) term += '-';
            else if (!term.empty()) term += '+';
            if (c != 1 && c != -1) term += std::to_string(std::abs(c));
            term += axis[m];
        }
        const int t = mod24(op.tran[j]);
        if (t != 0) {
            // 24 is 2*2*2*3, so these four factors are enough for lowest terms: 18/24 becomes 9/12
            // and then 3/4, 16/24 becomes 2/3.
            int num = t, den = kDen;
            for (int g : {2, 2, 2, 3})
                if (num % g == 0 && den % g == 0) num /= g, den /= g;
            if (!term.empty()) term += '+';
            term += std::to_string(num) + "/" + std::to_string(den);
        }
        out += term.empty() ? "0" : term;
    }
    return out;
}

// Multiplies the operators with one another until no product is new. The input order is kept, with
// products behind it and duplicates dropped. The identity is added even for empty input, so an
// empty result means that the group outgrew limit.
std::vector<Op> closure(const std::vector<Op>& ops, std::size_t limit) {
    std::vector<Op> list;
    std::set<Op> seen;
    auto add = [&](const Op& op) {
        if (seen.insert(op).second) list.push_back(op);
    };
    for (const Op& op : ops) add(Op(op).wrap());
    add(Op::identity());
    // list grows inside the loop, hence the indices and the repeated size(). An operator appended
    // later meets all earlier ones when i reaches it.
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            add(list[i] * list[j]);
            add(list[j] * list[i]);
            if (list.size() > limit) return {};
        }
    }
    return list;
}

const std::vector<TableGroup>& table_groups() {
    static const std::vector<TableGroup> groups = [] {
        std::vector<TableGroup> g;
        for (int n = 1; n <= 230; ++n) {
            const sg_table_row& t = sg_row(n);
            TableGroup row;
            row.nsg = n;
            row.symbol = std::string(t.symbol);
            row.ns = t.ns;
            row.icent = t.icent;
            // The set drops operators produced twice and hands them on sorted; choose_symmetry
            // needs that order to compare row.full with its own sorted list.
            std::set<Op> full;
            for (const sym_op& o : t.ops) {
                Op op = Op::identity();
                for (int j = 0; j < 3; ++j) {
                    op.tran[j] = static_cast<int>(std::lround(o.t[j] * kDen));
                    for (int m = 0; m < 3; ++m) op.rot[j][m] = o.r[j][m] * kDen;
                }
                op.wrap();
                for (const auto& c : centring_vectors(t.centring())) {
                    full.insert(translated(op, c));
                    if (row.icent == 1) full.insert(translated(inverted_through_origin(op), c));
                }
            }
            row.full.assign(full.begin(), full.end());
            g.push_back(std::move(row));
        }
        return g;
    }();
    return groups;
}

// Expects the complete group, identity included. Tries a table row as it stands, then an explicit
// block of at most 24 representatives, then a table row after an origin shift; if none fits, the
// kind is too_large.
JobSymmetry choose_symmetry(const std::vector<Op>& full) {
    JobSymmetry js;
    js.group_order = static_cast<int>(full.size());
    std::vector<Op> sorted(full);
    for (Op& op : sorted) op.wrap();
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    for (const TableGroup& g : table_groups()) {
        if (g.full == sorted) {
            js.kind = JobSymmetry::table;
            js.nsg = g.nsg;
            js.symbol = g.symbol;
            return js;
        }
    }

    // Explicit block: centring vectors, inversion through the origin, and
    // one representative per coset, in the order of the CIF's list.
    const std::set<Op> group(sorted.begin(), sorted.end());
    for (const Op& op : full)
        if (is_identity_rotation(op)) js.centring.push_back(Op(op).wrap().tran);
    std::stable_sort(js.centring.begin(), js.centring.end(),
                     [](const auto& a, const auto& b) { return a == std::array<int, 3>{} && b != a; });
    Op inversion = Op::identity();
    for (int i = 0; i < 3; ++i) inversion.rot[i][i] = -kDen;
    const bool inv0 = group.count(inversion) > 0;
    js.icent = inv0 ? 1 : 2;
    std::set<Op> covered;
    for (const Op& op0 : full) {
        const Op op = Op(op0).wrap();
        // Skips what an earlier representative already yields through centring or inversion. An
        // F-centred group of order 192 leaves 192 / 8 = 24 representatives with the inversion at
        // the origin, which still fits a block, but 192 / 4 = 48 without it.
        if (covered.count(op)) continue;
        js.ops.push_back(op);
        for (const auto& c : js.centring) {
            covered.insert(translated(op, c));
            if (inv0) covered.insert(translated(inverted_through_origin(op), c));
        }
    }
    js.needed_ns = static_cast<int>(js.ops.size());
    if (js.ops.size() <= 24) {
        js.kind = JobSymmetry::explicit_block;
        js.nsg = 999;
        return js;
    }

    // Too many operators for a block: a table row in the same group,
    // reached by moving the origin (smallest shift first).
    const auto rot = rotations(sorted);
    std::vector<std::array<int, 3>> shifts;
    for (int a = 0; a < kDen; ++a)
        for (int b = 0; b < kDen; ++b)
            for (int c = 0; c < kDen; ++c) shifts.push_back({a, b, c});
    auto norm = [](const std::array<int, 3>& p) {
        int n = 0;
        // A component above half a cell counts as a short negative one: 21 measures 3, the same as
        // -1/8.
        for (int v : p) n += std::min(v, kDen - v) * std::min(v, kDen - v);
        return n;
    };
    auto signed_sum = [](const std::array<int, 3>& p) {
        int n = 0;
        for (int v : p) n += v <= kDen / 2 ? v : v - kDen;
        return n;
    };
    // Smallest shift first; of equal ones the positive (+1/8 before -1/8).
    std::stable_sort(shifts.begin(), shifts.end(), [&](const auto& p, const auto& q) {
        return norm(p) != norm(q) ? norm(p) < norm(q) : signed_sum(p) > signed_sum(q);
    });
    for (const TableGroup& g : table_groups()) {
        // An origin shift changes neither the order of a group nor its rotations, so other rows
        // are passed over before the costly search through 13824 shifts.
        if (g.full.size() != sorted.size() || rotations(g.full) != rot) continue;
        const std::set<Op> target(g.full.begin(), g.full.end());
        for (const auto& p : shifts) {
            bool all = true;
            for (const Op& op : sorted)
                if (!target.count(shifted(op, p))) {
                    all = false;
                    break;
                }
            // Different operators stay different under a shift and both sets have the same size,
            // so finding them all in target proves the groups equal.
            if (all) {
                js.kind = JobSymmetry::table;
                js.nsg = g.nsg;
                js.symbol = g.symbol;
                // In 24ths; the table row describes the structure only after p is added to its
                // coordinates.
                js.shift = p;
                js.ops.clear();
                js.centring.clear();
                return js;
            }
        }
    }
    js.kind = JobSymmetry::too_large;
    return js;
}

std::array<double, 9> metric_tensor(const std::array<double, 6>& cp) {
    const cell_trig<double> t = cell_trig_degrees(cp[3], cp[4], cp[5]);
    const double ca = t.ca, cb = t.cb, cg = t.cg;
    return {cp[0] * cp[0],      cp[0] * cp[1] * cg, cp[0] * cp[2] * cb,
            cp[0] * cp[1] * cg, cp[1] * cp[1],      cp[1] * cp[2] * ca,
            cp[0] * cp[2] * cb, cp[1] * cp[2] * ca, cp[2] * cp[2]};
}

bool keeps_metric(const Op& op, const std::array<double, 9>& g, double tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;  // (R^T g R)_ij
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) v += coefficient(op, k, i) * g[3 * k + m] * coefficient(op, m, j);
            // Scaling by both edge lengths makes tol relative: with edges of 5 and 10 and a tol of
            // 0.01, the off-diagonal term may differ by 0.5.
            if (std::fabs(v - g[3 * i + j]) > tol * std::sqrt(g[3 * i + i] * g[3 * j + j])) return false;
        }
    return true;
}

// Counts the operators that bring x back to within tol, a length in the units of the cell edges,
// and averages those images to move the atom onto its symmetry element. Under an inversion at the
// origin, 0.001 has the images 0.001 and -0.001 and becomes 0.
SiteSymmetry site_symmetry(const std::vector<Op>& full, const std::array<double, 3>& x,
                           const std::array<double, 9>& g, double tol) {
    SiteSymmetry ss;
    ss.order = 0;
    std::array<double, 3> sum{0, 0, 0};
    for (const Op& op : full) {
        std::array<double, 3> y = apply(op, x);
        std::array<double, 3> d{};
        for (int j = 0; j < 3; ++j) {
            d[j] = y[j] - x[j];
            // Whole cells are taken off so that the average stays near x: for x = 0.99 and image
            // 0.01, n is -1, d becomes 0.02 and y 1.01.
            const double n = std::round(d[j]);
            d[j] -= n;
            y[j] -= n;  // the image nearest x
        }
        double q = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q += d[i] * g[3 * i + j] * d[j];
        if (q < tol * tol) {
            ++ss.order;
            for (int j = 0; j < 3; ++j) sum[j] += y[j];
        }
    }
    if (ss.order == 0) {  // the identity is always there; guard anyway
        ss.order = 1;
        ss.x = x;
        return ss;
    }
    for (int j = 0; j < 3; ++j) ss.x[j] = sum[j] / ss.order;
    return ss;
}

}  // namespace zelka::cifjob
