// Text from a record or a class written into files that other programs open: a spreadsheet's
// CSV and a browser's HTML. The report and the class server write both through these.
#ifndef TEXTOUT_H
#define TEXTOUT_H

#include <string>

// One quoted CSV cell (RFC 4180): quotes doubled, NUL dropped, and a leading quote inside the
// field when the text starts with =, +, -, @, TAB or CR, so a spreadsheet shows it rather than
// running it as a formula.
std::string csvCell(const std::string& text);

// Text for HTML element content and quoted attributes alike: & < > " ' as entities.
std::string htmlEscaped(const std::string& text);

#endif
