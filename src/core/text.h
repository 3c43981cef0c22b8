// Small text helpers shared by every module.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One argument of FormatText: a text, or a number written in decimal.
struct FmtArg {
    FmtArg(std::string_view s) : text(s) {}
    FmtArg(const std::string& s) : text(s) {}
    FmtArg(const char* s) : text(s ? s : "") {}
    FmtArg(int v) : text(std::to_string(v)) {}
    FmtArg(long v) : text(std::to_string(v)) {}
    FmtArg(long long v) : text(std::to_string(v)) {}
    std::string text;
};

// Fills "%s" and "%d" placeholders in order ("%s" and "%d" are interchangeable: each takes the next argument's
// text), "%%" gives "%". The format may come from a language pack and is never trusted: a placeholder without
// an argument is kept as written, extra arguments are ignored, any other "%" sequence is copied unchanged.
std::string FormatText(std::string_view format, const std::vector<FmtArg>& args);
std::string FormatText(std::string_view format, std::initializer_list<FmtArg> args);

// Splits at CR LF, LF or a lone CR. A line break at the very end adds no empty line; no text gives no line.
std::vector<std::string> SplitLines(std::string_view text);

// Every line followed by CR LF, the last one included.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// Removes every leading and trailing character whose code is 32 or lower.
std::string_view TrimControl(std::string_view s);

// The text of a file read as UTF-8: without the byte-order mark (EF BB BF) that Notepad and other editors put in
// front of it; anything else unchanged. Every reader of a text file (config.ini, the language packs,
// config.user.json, the templates) takes its bytes through this.
std::string_view WithoutUtf8Bom(std::string_view bytes);

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
// Case folding over all of Unicode, for names that compare without regard to case the way Windows compares them
// ("Äpfel" and "äpfel" are one name, so are "ΣΑΣ" and "σας"): each code point becomes the lower case of its upper
// case where both are one code point, else its lower case; one with no such mapping ("ß") stays. A byte that
// starts no well-formed UTF-8 sequence is kept as it is. The result may be longer than s: two capital letters
// of two bytes have lower-case forms of three.
std::string FoldCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool Contains(std::string_view haystack, std::string_view needle);

// A text as a message box shows it: at most maxChars characters (UTF-8 sequences count as one, a byte that
// starts none counts alone), then "…" when it was longer; a NUL byte shown as "␀" so that no box ends the text
// there. An error may quote a whole file's junk; the box must still appear at once.
constexpr size_t kBoxTextChars = 1000;
std::string BoxText(std::string_view text, size_t maxChars = kBoxTextChars);

// Text as a window can lay it out at once: text layout takes minutes over one unbroken token of a megabyte (a
// language pack's message, a product title), while the same size in words takes a moment. Every line (the text
// between line breaks) of at most maxChars characters (as BoxText counts them); a longer one is cut there and
// ends in "…". column holds the characters already on the current line before text (a line that text continues)
// and comes back with those on its last line; cut (when given) is set when anything was cut.
constexpr size_t kShownLineChars = 4000;
std::string BoundShownLines(std::string_view text, size_t& column, bool* cut = nullptr,
                            size_t maxChars = kShownLineChars);

// Whole-number conversion: an optional sign and decimal digits, nothing else, within 32 bits.
bool TryStrToInt(std::string_view s, int& value);
// The same; throws AppError("\"<text>\" is an invalid integer") when it fails.
int StrToInt(std::string_view s);

// A local date and time given as days since 30 December 1899 (the fraction being the time of day, as Os().Now()
// gives it), written with a strftime-style pattern of %Y, %m, %d, %H, %M and %S (digits zero-padded); any other
// character is copied.
std::string FormatDayCount(double days, std::string_view pattern);

// A non-negative amount rounded to one decimal, always with a point whatever the locale ("32.8", "0.4", "5.0");
// a whole number without its ".0" when wholeWithoutDecimal ("5").
std::string FormatOneDecimal(double value, bool wholeWithoutDecimal = false);

} // namespace qv
