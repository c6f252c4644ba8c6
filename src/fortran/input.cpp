// Fortran-style input: list-directed reads, text lines, fixed-column fields.
//
// The rules follow a Fortran list-directed READ (gfortran was used to check
// the subtle cases): a value separator is a comma or a slash, each with
// optional blanks around it, or one or more blanks, or a line end (which
// counts as a blank).  A comma with nothing but blanks before it since the
// previous separator (or since the start of the read) is a null value.
#include "fortran/input.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>

namespace zelka::fio {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }

// Converts a real constant: [sign] digits [. digits] [exponent] with at least
// one mantissa digit; the exponent is a letter E/D/Q (either case) with an
// optional sign, or a bare sign, followed by digits.  The decimal text is
// rounded correctly to the nearest float.  Overflow to infinity fails.
bool parse_real(std::string_view t, float& out) {
    std::size_t i = 0, n = t.size();
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // Canonical copy for strtof: digits '.' digits 'e' sign digits.
    char small[96];
    std::string big;
    char* buf = small;
    if (n + 4 > sizeof small) {
        big.resize(n + 4);
        buf = big.data();
    }
    std::size_t k = 0;
    int ndig = 0;
    while (i < n && is_digit(t[i])) buf[k++] = t[i++], ++ndig;
    if (i < n && t[i] == '.') {
        buf[k++] = t[i++];
        while (i < n && is_digit(t[i])) buf[k++] = t[i++], ++ndig;
    }
    if (ndig == 0) return false;
    if (i < n) {
        char c = t[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
            ++i;
        } else if (c != '+' && c != '-') {
            return false;
        }
        buf[k++] = 'e';
        if (i < n && (t[i] == '+' || t[i] == '-')) buf[k++] = t[i++];
        int nexp = 0;
        while (i < n && is_digit(t[i])) buf[k++] = t[i++], ++nexp;
        if (nexp == 0 || i != n) return false;
    }
    buf[k] = '\0';
    char* end = nullptr;
    float v = std::strtof(buf, &end);
    if (end != buf + k || std::isinf(v) || std::isnan(v)) return false;
    out = neg ? -v : v;
    return true;
}

// Converts an integer constant: [sign] digits, within the int range.
bool parse_int(std::string_view t, int& out) {
    std::size_t i = 0, n = t.size();
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (!is_digit(t[i])) return false;
        v = v * 10 + (t[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (neg) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

bool store(const ListItem& item, std::string_view t) {
    if (item.kind == ListItem::Kind::Real) return parse_real(t, *static_cast<float*>(item.target));
    return parse_int(t, *static_cast<int*>(item.target));
}

// Source of records: lines of a stream, or the lines of one text.
class Records {
public:
    explicit Records(std::istream& in) : in_(&in) {}
    explicit Records(std::string_view text) : text_(text) {}

    // Makes the next record current; false at end of input.
    bool next() {
        if (in_) {
            if (!std::getline(*in_, buf_)) return false;
            line_ = buf_;
            return true;
        }
        if (done_) return false;
        std::size_t nl = text_.find('\n');
        if (nl == std::string_view::npos) {
            line_ = text_;
            done_ = true;
        } else {
            line_ = text_.substr(0, nl);
            text_.remove_prefix(nl + 1);
        }
        return true;
    }
    std::string_view line() const { return line_; }

private:
    std::istream* in_ = nullptr;
    std::string_view text_;
    bool done_ = false;
    std::string buf_;
    std::string_view line_;
};

int list_read(Records& rec, std::initializer_list<ListItem> items) {
    const ListItem* it = items.begin();
    const ListItem* const end = items.end();
    if (it == end) return rec.next() ? 0 : -1;  // an empty list still takes one record
    if (!rec.next()) return -1;
    std::string_view line = rec.line();
    std::size_t p = 0;

    // Skips blanks and line ends; false at end of input.
    auto skip_blanks = [&]() -> bool {
        for (;;) {
            while (p < line.size() && is_blank(line[p])) ++p;
            if (p < line.size()) return true;
            if (!rec.next()) return false;
            line = rec.line();
            p = 0;
        }
    };
    // After a value: consumes its separator.  Returns true when a slash
    // ended the read.  Blanks, then an optional comma; the line end counts
    // as a blank, so a comma on a later line also belongs to this value.
    auto after_value = [&]() -> bool {
        for (;;) {
            while (p < line.size() && is_blank(line[p])) ++p;
            if (p < line.size()) break;
            // Only look at the next line when the list still needs values;
            // otherwise the read ends with this line.
            if (it == end) return false;
            if (!rec.next()) return false;  // end of input: reported by the caller's skip
            line = rec.line();
            p = 0;
        }
        if (line[p] == ',') {
            ++p;
            return false;
        }
        if (line[p] == '/') return true;
        return false;
    };

    while (it != end) {
        if (!skip_blanks()) return -1;
        char c = line[p];
        if (c == '/') return 0;
        if (c == ',') {  // null value: this item unchanged
            ++p;
            ++it;
            continue;
        }
        std::size_t q = p;
        while (q < line.size() && !ends_token(line[q])) ++q;
        std::string_view tok = line.substr(p, q - p);
        p = q;
        // Repeat count r*v or r*.
        int repeat = 1;
        std::size_t star = tok.find('*');
        bool null_value = false;
        if (star != std::string_view::npos) {
            std::string_view r = tok.substr(0, star);
            if (r.empty()) return 1;
            long long rv = 0;
            for (char ch : r) {
                if (!is_digit(ch)) return 1;
                rv = rv * 10 + (ch - '0');
                if (rv > INT_MAX) return 1;
            }
            if (rv == 0) return 1;
            repeat = static_cast<int>(rv);
            tok.remove_prefix(star + 1);
            null_value = tok.empty();
        }
        for (int k = 0; k < repeat && it != end; ++k, ++it)
            if (!null_value && !store(*it, tok)) return 1;
        if (it == end) return 0;
        if (after_value()) return 0;
    }
    return 0;
}

}  // namespace

int read_list(std::istream& in, std::initializer_list<ListItem> items) {
    Records rec(in);
    return list_read(rec, items);
}

int read_list(std::string_view text, std::initializer_list<ListItem> items) {
    Records rec(text);
    return list_read(rec, items);
}

int read_text(std::istream& in, std::size_t n, std::string& out) {
    if (!std::getline(in, out)) {
        out.assign(n, ' ');
        return -1;
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    out.resize(n, ' ');
    return 0;
}

namespace {
// Copies the field without its blanks; false when the field has a
// character that cannot belong to a number.
bool field_text(std::string_view line, int col, int w, char* buf, std::size_t cap, std::size_t& len) {
    len = 0;
    if (col < 1 || w < 0) return false;
    std::size_t a = static_cast<std::size_t>(col - 1);
    for (std::size_t i = a; i < a + static_cast<std::size_t>(w) && i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (len + 1 >= cap) return false;
        buf[len++] = c;
    }
    buf[len] = '\0';
    return true;
}
}  // namespace

bool read_fixed(std::string_view line, int col, int w, int d, float& out) {
    char buf[128];
    std::size_t len = 0;
    if (!field_text(line, col, w, buf, sizeof buf, len)) return false;
    if (len == 0) {
        out = 0.0f;
        return true;
    }
    std::string_view t(buf, len);
    // Split off sign and exponent, then place the implied decimal point.
    std::size_t i = 0;
    bool neg = false;
    if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
    if (i == len) {  // a lone sign reads as zero
        out = 0.0f;
        return true;
    }
    std::size_t m0 = i;
    bool point = false;
    int ndig = 0;
    while (i < len && (is_digit(t[i]) || (t[i] == '.' && !point))) {
        if (t[i] == '.') point = true;
        else ++ndig;
        ++i;
    }
    if (ndig == 0 && !(point && i == len)) return false;  // "." alone reads as 0
    if (ndig == 0) {
        out = 0.0f;
        return true;
    }
    std::string_view mant = t.substr(m0, i - m0);
    int exp10 = 0;
    if (i < len) {
        char c = t[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') ++i;
        else if (c != '+' && c != '-') return false;
        std::string_view ex = t.substr(i);
        if (ex.empty()) return false;
        if (!parse_int(ex, exp10)) return false;
        if (exp10 > 9999 || exp10 < -9999) return false;
    }
    if (!point) exp10 -= d;
    char num[160];
    int k = std::snprintf(num, sizeof num, "%.*se%d", static_cast<int>(mant.size()), mant.data(), exp10);
    if (k <= 0 || k >= static_cast<int>(sizeof num)) return false;
    char* endp = nullptr;
    float v = std::strtof(num, &endp);
    if (*endp != '\0' || std::isinf(v) || std::isnan(v)) return false;
    out = neg ? -v : v;
    return true;
}

bool read_fixed(std::string_view line, int col, int w, int& out) {
    char buf[128];
    std::size_t len = 0;
    if (!field_text(line, col, w, buf, sizeof buf, len)) return false;
    if (len == 0) {
        out = 0;
        return true;
    }
    return parse_int(std::string_view(buf, len), out);
}

}  // namespace zelka::fio
