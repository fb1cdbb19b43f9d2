// The two number formats of the program: the trajectory files' fixed 23-character
// scientific field and the captions' general 15-digit text.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

inline constexpr int kFileFieldWidth = 23;
inline constexpr int kStepLineLength = 2 * kFileFieldWidth + 2;  // with CR LF

// Writes the 23-character field of value (sign or blank, d.dddddddddddddd, "E", sign,
// 4 exponent digits) to out; no terminator.
void FormatFileNumber(double value, char* out);

// Writes the 48-byte step line of (x, y), CR LF included, to out; no terminator.
void FormatStepLine(double x, double y, char* out);

// Reads a field that FormatFileNumber wrote, "[-]d.ddddddddddddddE±dddd", at text, with
// the leading blank already passed over, correctly rounded to double. available counts
// the characters at text; the one after the field must be there too, a blank or a control
// character. Returns false, reading nothing, for any other text (which a general parser
// may still take); otherwise sets value and the field's length.
bool ParseFileNumber(const char* text, std::size_t available, double& value,
                     std::size_t& length);

// General format with 15 significant digits and the given decimal separator, as the
// height captions show it: "0.0049999", "9.9E-6", "-5E-9", "0".
std::string FormatCaptionNumber(long double value, char decimalSeparator);

}  // namespace velmora
