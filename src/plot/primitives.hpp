// The PostScript back end of the drawing interface (plot/drawing.hpp).
//
// Every call appends whole lines of PostScript to the plot file at once;
// the back end keeps no drawing state of its own (pen position, font,
// colour, dash pattern and origin live in the interpreter that renders the
// file).  Each call converts centimetres to points with the factor
// 28.34645 just before formatting.
#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>

#include "plot/drawing.hpp"

namespace zelka {

class PostScriptPlot : public PlotFile {
public:
    // ps: the plot file; listing: the listing of the run.
    PostScriptPlot(std::ostream& ps, std::ostream& listing) : PlotFile(listing), ps_(ps) {}

    void plots() override;
    void plot(float x, float y, int ipen) override;
    // "(", ")" and "\" inside the text are escaped.
    void symbol(float x, float y, std::string_view text, float angle, int nchar) override;
    void number(float x, float y, float value, int ndec) override;
    void newpen(int ipen) override;
    void frame(float x1, float x2, float y1, float y2) override;
    void line(float dx, const float* y, int n) override;
    void line2(float dx, const float* y, int ishift, int n) override;
    void line1(const float* x, const float* y, float xlen, int n) override;
    void axis(float x, float y, std::string_view title, int nchar, float alen, float first,
              float delta) override;
    void symbo1(int nlisted, int nfound, float drumin) override;
    void dash(int idash) override;
    void fonts(float size, std::string_view name) override;
    void transl(float dx, float dy) override;

    // A part is PostScript text of its own (and listing lines of its own),
    // appended as it stands.
    std::unique_ptr<PlotFile> part() override;
    void append(PlotFile& part) override;

private:
    std::ostream& ps_;
};

}  // namespace zelka
