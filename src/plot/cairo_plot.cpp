#include "plot/cairo_plot.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <string_view>

#include "io/output_file.hpp"

namespace zelka {

namespace {

constexpr float s = ps_points_per_cm;

// A4 in landscape, points.
constexpr double kPageWidth = 297.0 / 25.4 * 72.0;
constexpr double kPageHeight = 210.0 / 25.4 * 72.0;

// The PostScript plot sets its origin with "610 20 translate 90 rotate" on
// a portrait sheet; on the sheet turned to landscape that origin lies 20
// points from the left edge and 610 points below the top edge, and y runs
// up.
constexpr double kOriginX = 20.0, kOriginY = 610.0;

// Centimetres to points, kept in a range cairo's fixed-point coordinates
// hold (a degenerate scale draws far off the page, as in the PostScript).
double pt(float cm) {
    const double v = static_cast<double>(cm) * s;
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -1.0e5, 1.0e5);
}

void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | c >> 6);
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xe0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Length of the well-formed UTF-8 sequence at t[i], 0 when there is none.
std::size_t utf8_length(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c >= 0xe0 && c <= 0xef) n = 3, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    if (n == 0 || i + n > t.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xc0) != 0x80) return 0;
    return n;
}

// A text of the job (the title) as cairo takes it: UTF-8 as it stands,
// any other byte taken as Latin-1, control characters as blanks.  The
// quotes ' and ` are the curly ones the PostScript fonts show for them.
std::string utf8(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (const std::size_t n = c >= 0x80 ? utf8_length(t, i) : 0) {
            out.append(t.substr(i, n));
            i += n;
            continue;
        }
        if (c == '\'') out.append("’");
        else if (c == '`') out.append("‘");
        else put_utf8(out, c < 0x20 || (c >= 0x7f && c < 0xa0) ? ' ' : c);
        ++i;
    }
    return out;
}

// The letters of the PostScript Symbol font: a..z and A..Z show Greek
// letters, "-" the minus sign.  Its "f" is the phi with a straight stroke,
// its "j" the open one: the glyphs today's fonts give U+03D5 and U+03C6.
std::string greek(std::string_view t) {
    static constexpr std::string_view lower[26] = {"α", "β", "χ", "δ", "ε", "ϕ", "γ", "η", "ι",
                                                   "φ", "κ", "λ", "μ", "ν", "ο", "π", "θ", "ρ",
                                                   "σ", "τ", "υ", "ϖ", "ω", "ξ", "ψ", "ζ"};
    static constexpr std::string_view upper[26] = {"Α", "Β", "Χ", "Δ", "Ε", "Φ", "Γ", "Η", "Ι",
                                                   "ϑ", "Κ", "Λ", "Μ", "Ν", "Ο", "Π", "Θ", "Ρ",
                                                   "Σ", "Τ", "Υ", "ς", "Ω", "Ξ", "Ψ", "Ζ"};
    std::string out;
    for (const char c : t) {
        if (c >= 'a' && c <= 'z') out.append(lower[c - 'a']);
        else if (c >= 'A' && c <= 'Z') out.append(upper[c - 'A']);
        else if (c == '-') out.append("−");
        else out.append(utf8(std::string_view(&c, 1)));
    }
    return out;
}

// CRC of a PNG chunk (ISO 3309), over its type and data.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const char ch : bytes) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift & 0xff);
}

// The PNG with the text chunk "Software" of the mark right after its
// header chunk (signature 8 bytes, header chunk 25).
std::string with_png_mark(const std::string& png) {
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (png.size() < kAfterHeader) return png;
    std::string data = "tEXtSoftware";
    data.push_back('\0');
    data.append(io::png_plot_software);
    std::string chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size() - 4));
    chunk += data;
    put_be32(chunk, crc32(data));
    return png.substr(0, kAfterHeader) + chunk + png.substr(kAfterHeader);
}

// The SVG with the comment of the mark as its second line.
std::string with_svg_mark(const std::string& svg) {
    const std::size_t eol = svg.find('\n');
    if (eol == std::string::npos) return svg;
    return svg.substr(0, eol + 1) + std::string(io::svg_plot_comment) + "\n" + svg.substr(eol + 1);
}

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

class CairoPlot final : public PlotFile {
public:
    CairoPlot(PlotFormat f, std::ostream& out, std::ostream& listing)
        : PlotFile(listing), format_(f), out_(out) {
        switch (f) {
        case PlotFormat::pdf:
            surface_ = cairo_pdf_surface_create_for_stream(collect, &bytes_, kPageWidth, kPageHeight);
            cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR,
                                           std::string(io::pdf_plot_creator).c_str());
            break;
        case PlotFormat::svg:
            surface_ = cairo_svg_surface_create_for_stream(collect, &bytes_, kPageWidth, kPageHeight);
            break;
        default:
            surface_ = cairo_image_surface_create(
                CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPageWidth * png_scale)),
                static_cast<int>(std::lround(kPageHeight * png_scale)));
            break;
        }
        cr_ = cairo_create(surface_);
        // Glyphs placed where the font's metrics put them, not moved to
        // whole pixels: the texts of the PNG run as long as in the PDF.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr_, options);
        cairo_font_options_destroy(options);
    }
    ~CairoPlot() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }

    void plots() override {
        // White paper, the origin and the upward y of the PostScript page,
        // its default line width and a first font.
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        if (format_ == PlotFormat::png) cairo_scale(cr_, png_scale, png_scale);
        cairo_translate(cr_, kOriginX, kOriginY);
        cairo_scale(cr_, 1, -1);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_width(cr_, 1.0);
        set_font("Times", CAIRO_FONT_WEIGHT_NORMAL, 12, 12);
    }

    void plot(float x, float y, int ipen) override {
        switch (ipen) {
        case 3: move(x, y); break;
        case 2:
            cairo_line_to(cr_, pt(x), pt(y));
            cairo_stroke(cr_);
            break;
        case 999: finish(); break;
        default: break;
        }
    }

    void symbol(float x, float y, std::string_view text, float angle, int nchar) override {
        move(x, y);
        const double turn = static_cast<double>(angle) * std::numbers::pi / 180.0;
        if (angle > 0) cairo_rotate(cr_, turn);
        show(text.substr(0, static_cast<std::size_t>(std::max(nchar, 0))));
        if (angle > 0) {
            move(x, y);
            cairo_rotate(cr_, -turn);
        }
    }

    void number(float x, float y, float value, int ndec) override {
        move(x, y);
        if (const auto text = drawing::number_text(value, ndec)) show(*text);
        else listing << "the number is to large\n";
    }

    void newpen(int ipen) override {
        switch (ipen) {
        case 0: cairo_set_source_rgb(cr_, 0, 0, 0); break;
        case 1: cairo_set_source_rgb(cr_, 1, 0, 0); break;
        case 2: cairo_set_source_rgb(cr_, 0, 1, 0); break;
        case 3: cairo_set_source_rgb(cr_, 0, 0, 1); break;
        default: break;
        }
    }

    void frame(float x1, float x2, float y1, float y2) override {
        cairo_new_path(cr_);
        cairo_move_to(cr_, pt(x1), pt(y1));
        cairo_line_to(cr_, pt(x1), pt(y2));
        cairo_line_to(cr_, pt(x2), pt(y2));
        cairo_line_to(cr_, pt(x2), pt(y1));
        cairo_close_path(cr_);
        cairo_set_line_width(cr_, 0.5);
        cairo_stroke(cr_);
    }

    void line(float dx, const float* y, int n) override {
        if (n > 0) move(1.0f, y[0]);
        for (int i = 1; i < n; ++i) cairo_line_to(cr_, pt(1.0f + static_cast<float>(i) * dx), pt(y[i]));
        cairo_stroke(cr_);
    }

    void line2(float dx, const float* y, int ishift, int n) override {
        drawing::line2_points(dx, y, ishift, n, [this](float x, float yv, bool first) {
            if (first) move(x, yv);
            else cairo_line_to(cr_, pt(x), pt(yv));
        });
        cairo_stroke(cr_);
    }

    void line1(const float* x, const float* y, float xlen, int n) override {
        if (n <= 0) return;
        const int m = drawing::line1_break(x, xlen, n);
        const auto piece = [&](int from, int to) {
            move(x[from], y[from]);
            for (int i = from; i < to; ++i) cairo_line_to(cr_, pt(x[i]), pt(y[i]));
            cairo_stroke(cr_);
        };
        if (m == n) {
            piece(0, n);
        } else {
            piece(0, m - 1);
            piece(m - 1, n);
        }
    }

    void axis(float x, float y, std::string_view title, int nchar, float alen, float first,
              float delta) override {
        move(x, y);
        cairo_line_to(cr_, pt(x + alen), pt(y));
        cairo_stroke(cr_);
        move(x + alen / 2 - 0.5f, y - 1.5f);
        show(title.substr(0, static_cast<std::size_t>(std::abs(nchar))));
        set_font("Courier", CAIRO_FONT_WEIGHT_BOLD, 10, 12);
        for (int i = 0; i <= 20; ++i) {
            const auto [xt, v] = drawing::axis_tick(x, first, delta, i);
            move(xt, y);
            cairo_line_to(cr_, pt(xt), pt(y - 0.3f));
            cairo_stroke(cr_);
            if (i % 5 == 0) number(xt - 0.95f, y - 0.8f, v, 72);
        }
    }

    void symbo1(int nlisted, int nfound, float drumin) override {
        // Positions in points, as the legend has them.
        set_font("Times", CAIRO_FONT_WEIGHT_NORMAL, 14, 14);
        cairo_move_to(cr_, 623.6, 110.6);
        show(drawing::legend_first_line(nlisted, nfound));
        if (nlisted != nfound && nlisted > 0) number(26.0f, 3.9f, drumin, 92);
        cairo_move_to(cr_, 623.6, 93.5);
        show("are plotted in the");
        cairo_move_to(cr_, 623.6, 76.5);
        set_font("Times", CAIRO_FONT_WEIGHT_NORMAL, 14, 14);
        symbol_font_ = true;
        show("y-l");
        set_font("Times", CAIRO_FONT_WEIGHT_NORMAL, 14, 14);
        show("-diagram");
    }

    void dash(int idash) override {
        static constexpr double dashed[] = {5, 3}, short_dashes[] = {2, 3}, dash_dot[] = {6, 4, 2, 4};
        switch (idash) {
        case 0: cairo_set_dash(cr_, nullptr, 0, 0); break;
        case 1: cairo_set_dash(cr_, dashed, 2, 0); break;
        case 2: cairo_set_dash(cr_, short_dashes, 2, 0); break;
        case 3: cairo_set_dash(cr_, dash_dot, 4, 0); break;
        default: break;
        }
    }

    void fonts(float size, std::string_view name) override {
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        const auto points = static_cast<double>(drawing::font_points(size));
        // "Family-Style": Times-Roman, Times-Bold, Courier-Bold, ...; the
        // Symbol font is shown as Greek letters of Times.
        const bool symbol = name == "Symbol";
        const std::string family = symbol ? "Times" : std::string(name.substr(0, name.find('-')));
        const bool bold = name.find("Bold") != std::string_view::npos;
        set_font(family, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL, points, points);
        symbol_font_ = symbol;
    }

    void transl(float dx, float dy) override { cairo_translate(cr_, pt(dx), pt(dy)); }

private:
    static constexpr double png_scale = png_pixels_per_inch / 72.0;

    void move(float x, float y) { cairo_move_to(cr_, pt(x), pt(y)); }

    // The font family at width wx and height wy points (a PostScript font
    // matrix [wx 0 0 wy 0 0]); y is turned over against the upward y of
    // the page.  A font of size 0 shows nothing.
    void set_font(const std::string& family, cairo_font_weight_t weight, double wx, double wy) {
        cairo_select_font_face(cr_, family.c_str(), CAIRO_FONT_SLANT_NORMAL, weight);
        font_shows_ = wx != 0 && wy != 0;
        if (!font_shows_) return;
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, wx, -wy);
        cairo_set_font_matrix(cr_, &m);
        symbol_font_ = false;
    }

    // The text at the current point in the current font.
    void show(std::string_view text) {
        if (!font_shows_) return;
        cairo_show_text(cr_, (symbol_font_ ? greek(text) : utf8(text)).c_str());
    }

    // The page end: the file written at once.  A drawing cairo could not
    // make leaves the file empty and says so in the listing.
    void finish() {
        if (finished_) return;
        finished_ = true;
        cairo_status_t status = cairo_status(cr_);
        if (format_ == PlotFormat::png) {
            cairo_surface_flush(surface_);
            if (status == CAIRO_STATUS_SUCCESS)
                status = cairo_surface_write_to_png_stream(surface_, collect, &bytes_);
        } else {
            cairo_surface_finish(surface_);
            if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
        }
        if (status != CAIRO_STATUS_SUCCESS) {
            listing << " The " << format_name(format_)
                    << " plot could not be drawn: " << cairo_status_to_string(status) << '\n';
            return;
        }
        if (format_ == PlotFormat::png) bytes_ = with_png_mark(bytes_);
        if (format_ == PlotFormat::svg) bytes_ = with_svg_mark(bytes_);
        out_.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
        out_.flush();
    }

    PlotFormat format_;
    std::ostream& out_;
    std::string bytes_;  // the file as cairo writes it
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool symbol_font_ = false;
    bool font_shows_ = true;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<PlotFile> make_cairo_plot(PlotFormat f, std::ostream& out, std::ostream& listing) {
    return std::make_unique<CairoPlot>(f, out, listing);
}

}  // namespace zelka
