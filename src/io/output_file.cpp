#include "io/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace zelka::io {

namespace {

// The open file: read through for the check of the old content, then
// written from the start.  The FILE is opened by fopen and only closed by
// it; reading and writing go straight to its descriptor.
class FileBuf : public std::streambuf {
public:
    explicit FileBuf(std::FILE* f) : file_(f), fd_(fileno(f)) {
        setg(in_, in_, in_);
        setp(out_, out_ + sizeof out_);
    }
    FileBuf(const FileBuf&) = delete;
    FileBuf& operator=(const FileBuf&) = delete;
    ~FileBuf() override {
        drain();
        std::fclose(file_);
    }

    int fd() const { return fd_; }
    void forget_input() { setg(in_, in_, in_); }

protected:
    int_type underflow() override {
        ssize_t n;
        do n = ::read(fd_, in_, sizeof in_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return traits_type::eof();
        setg(in_, in_, in_ + n);
        return traits_type::to_int_type(in_[0]);
    }
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // Writes the put area out; false on a write error (the data is dropped).
    bool drain() {
        bool ok = true;
        for (const char* p = pbase(); p < pptr();) {
            const ssize_t n = ::write(fd_, p, std::size_t(pptr() - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
        }
        setp(out_, out_ + sizeof out_);
        return ok;
    }

    std::FILE* file_;
    int fd_;
    char in_[4096];
    char out_[65536];
};

class OutputStream : public std::ostream {
public:
    explicit OutputStream(std::FILE* f) : std::ostream(nullptr), buf_(f) { rdbuf(&buf_); }
    ~OutputStream() override { flush(); }
    FileBuf& buf() { return buf_; }

private:
    FileBuf buf_;
};

// An existing file that today's open for writing would have replaced, but
// that cannot be read to be checked (write permission only).
bool unreadable_but_writable(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           ::access(name.c_str(), W_OK) == 0;
}

bool is_number(std::string_view t) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Two numbers separated by blanks.
bool two_numbers(std::string_view line) {
    int n = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !blank(line[j])) ++j;
        if (++n > 2 || !is_number(line.substr(i, j - i))) return false;
        i = j;
    }
    return n == 2;
}

// A right-aligned fixed field: a number after blanks, or asterisks only.
bool fixed_field(std::string_view f) {
    if (f.find_first_not_of('*') == std::string_view::npos) return true;
    const std::size_t p = f.find_first_not_of(' ');
    return p != std::string_view::npos && is_number(f.substr(p));
}

// The program's own line: psi in 10 columns, the intensity in 20.
bool scan_columns(std::string_view line) {
    return line.size() == 30 && fixed_field(line.substr(0, 10)) && fixed_field(line.substr(10));
}

}  // namespace

bool holds_plot(std::istream& content) {
    char head[2];
    return content.read(head, 2) && head[0] == '%' && head[1] == '!';
}

bool holds_pdf_plot(std::istream& content) {
    constexpr std::string_view head = "%PDF-";
    char h[head.size()];
    if (!content.read(h, sizeof h) || std::string_view(h, sizeof h) != head) return false;
    // The document information stands near the end of the file; the
    // creator is a literal string there.  Searched for through the whole
    // file, keeping the last bytes of each block for a mark across two.
    std::string mark = "/Creator (";
    mark.append(pdf_plot_creator).append(")");
    std::string window;
    char block[65536];
    while (content.read(block, sizeof block) || content.gcount() > 0) {
        window.append(block, std::size_t(content.gcount()));
        if (window.find(mark) != std::string::npos) return true;
        window.erase(0, window.size() - std::min(window.size(), mark.size() - 1));
    }
    return false;
}

bool holds_svg_plot(std::istream& content) {
    std::string first, second;
    constexpr std::streamsize kMaxLine = 256;  // the XML declaration is short
    const auto line = [&](std::string& l) {
        char buf[kMaxLine];
        if (!content.getline(buf, kMaxLine)) return false;
        l = buf;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return true;
    };
    return line(first) && first.starts_with("<?xml") && line(second) && second == svg_plot_comment;
}

bool holds_png_plot(std::istream& content) {
    // Signature, the header chunk (length 13, "IHDR", 13 bytes, CRC), then
    // the text chunk: length, "tEXt", keyword, NUL, text.
    std::string expect("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    std::string chunk = "Software";
    chunk.push_back('\0');
    chunk.append(png_plot_software);
    char head[16 + 13 + 4];
    if (!content.read(head, sizeof head) || std::string_view(head, 16) != expect) return false;
    std::string text(8 + chunk.size(), '\0');
    if (!content.read(text.data(), std::streamsize(text.size()))) return false;
    const std::size_t n = chunk.size();
    const std::string length{char(n >> 24 & 0xff), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)};
    return text == length + "tEXt" + chunk;
}

bool holds_calculated_scan(std::istream& content) {
    // Longer lines are no scan lines; the bound keeps the check small on
    // a file without line ends.
    constexpr std::size_t kMaxLine = 256;
    char line[kMaxLine];
    std::size_t n = 0;
    std::streambuf* in = content.rdbuf();
    const auto scan_line = [&] {
        std::string_view l(line, n);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return two_numbers(l) || scan_columns(l);
    };
    for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
        if (c == '\n') {
            if (!scan_line()) return false;
            n = 0;
        } else if (n == kMaxLine) {
            return false;
        } else {
            line[n++] = char(c);
        }
    }
    return n == 0 || scan_line();
}

OutputFile open_for_replacement(const std::string& name, const MayReplace& may_replace) {
    OutputFile out;
    // "a+": read and write, created when missing, never truncated on open.
    std::FILE* f = std::fopen(name.c_str(), "a+");
    if (f == nullptr) {
        out.status = errno == EACCES && unreadable_but_writable(name) ? Opened::kept : Opened::failed;
        return out;
    }
    auto stream = std::make_unique<OutputStream>(f);
    FileBuf& buf = stream->buf();
    const int fd = buf.fd();
    struct stat st;
    if (::fstat(fd, &st) != 0) return out;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size > 0) {
            std::istream content(&buf);
            if (!may_replace(content)) {
                out.status = Opened::kept;
                return out;
            }
            buf.forget_input();
        }
        if (::ftruncate(fd, 0) != 0) return out;
    }
    // Written from the start like a file opened for writing.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_APPEND);
    ::lseek(fd, 0, SEEK_SET);
    out.status = Opened::replaced;
    out.stream = std::move(stream);
    return out;
}

}  // namespace zelka::io
