// Output files that never destroy a user's data.
//
// Every file the program writes is opened through open_for_replacement.  A
// name that does not exist yet is created.  An existing file is replaced
// only when it is empty or when its content shows that it is an output of
// the kind about to be written (an earlier plot, an earlier calculated
// scan); any other file is left exactly as it is, content and modification
// time.  A measured psi-scan named by mistake where an output belongs is
// therefore never emptied.
//
// The file is opened without truncation, its content is checked through
// that same open file, and only then is it truncated: the file checked is
// the file replaced, even if the name is changed meanwhile.
//
// This folder is the bottom layer: it knows files, not runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zelka::io {

// Decides from the content of an existing, non-empty file (read from its
// start) whether the file may be replaced.
using MayReplace = std::function<bool(std::istream& content)>;

// PostScript: the file begins with "%!".
bool holds_plot(std::istream& content);

// The marks the PDF, SVG and PNG plots carry, so that an earlier plot is
// known again: the PDF's document information names ZELKA as its creator,
// the SVG has a comment of its own as its second line (after the XML
// declaration), the PNG a text chunk "Software" right after its header.
inline constexpr std::string_view pdf_plot_creator = "ZELKA";
inline constexpr std::string_view svg_plot_comment = "<!-- psi-scan plot written by ZELKA -->";
inline constexpr std::string_view png_plot_software = "ZELKA";

// A PDF ("%PDF-") with the creator pdf_plot_creator.
bool holds_pdf_plot(std::istream& content);
// An SVG whose second line is svg_plot_comment.
bool holds_svg_plot(std::istream& content);
// A PNG whose first chunk after the header is the text "Software"
// png_plot_software.
bool holds_png_plot(std::istream& content);

// A calculated scan as the program writes it: every line holds two numbers,
// psi and intensity (a field of asterisks, a number too wide for its
// column, counts as a number).
bool holds_calculated_scan(std::istream& content);

enum class Opened {
    replaced,  // opened, empty, writing from the start (a new file, or one that may be replaced)
    kept,      // an existing file that may not be replaced: left untouched
    failed,    // cannot be opened for writing (no such directory, a directory, no permission)
};

struct OutputFile {
    Opened status = Opened::failed;
    std::unique_ptr<std::ostream> stream;  // the open file when status is Opened::replaced
};

// Opens the file `name` for writing from its start.  An existing regular
// file that is not empty is replaced only when may_replace accepts its
// content; one that cannot be read to be checked is kept.  Devices and
// pipes (/dev/null) are written to as they are.
OutputFile open_for_replacement(const std::string& name, const MayReplace& may_replace);

}  // namespace zelka::io
