// zelka-cif: small text helpers shared by the reading, atom-line and
// writing stages (numbers in and out, words, the failure of a stage).
#pragma once
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "cif_job.hpp"

namespace zelka::cifjob {

[[noreturn]] inline void fail(const std::string& message) { throw Failure{message}; }

inline bool parse_real(const std::string& text, double& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(v);
}

inline bool parse_int(const std::string& text, int& v) {
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;
    const auto [p, ec] = std::from_chars(first, text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() && first != p;
}

// Fixed-point text with at most `decimals` decimals, trailing zeros removed
// but a decimal point always kept ("90.0", "0.125"), so that every real of
// the job file reads as a real.
inline std::string real(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.push_back('0');
    }
    if (s == "-0.0") s = "0.0";
    return s;
}

// Words separated by blanks, tabs or commas.
inline std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == ',') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w.push_back(ch);
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

inline std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Messages of the program on the notes stream.
inline std::ostream& note(std::ostream& notes) { return notes << "zelka-cif: note: "; }
inline std::ostream& warning(std::ostream& notes) { return notes << "zelka-cif: warning: "; }

}  // namespace zelka::cifjob
