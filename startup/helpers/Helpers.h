// Small string, file, hex and timing helpers shared by the program's parts.
#pragma once

#include <QString>

// Names "(NUL)" to "(US)" of the 32 control characters.
void InitCtrlCharNames();
const QString& ControlCharName(int code);

QString PathOnly(const QString& path);
bool DirExists(QString path);
bool FileExists(const QString& fileName);

// Lower-case hex of a non-negative value, zero-padded to width when width > 0.
QString Int2Hex(qint64 value, int width = 0);
QString Int2Hex(const QString& numericText, int width = 0);
QString Int2Hex4(qint64 value);
QString HexDigit(int value);
// Two hex characters (one is taken with a leading "0") to 0..255; any other
// length shows a message box and gives 0.
int Hex2Int(const QString& hex);
int HexDigitValue(QChar c);
// Hex text to 0..2147483647; a value beyond that range gives -1 instead of
// wrapping around.
qint32 HexStr2Long(const QString& hex);

// Takes the first token off the front of source (see the INI line rules).
QString GetToken(QString& source, const QString& separator = QStringLiteral(" "), bool keepQuotes = false);
QString LeftOfSeparator(const QString& text, const QString& separator);
QString LeftOfNul(const QString& text);
QString ShowCtrlChars(const QString& text);
QString NormalizeKey(const QString& text);

// Waits the given milliseconds while dispatching events. Each call keeps its
// own deadline, so a nested Delay neither shortens nor lengthens an outer one.
void Delay(int milliseconds);

// Size of a file in bytes; -1 when it does not exist or cannot be read.
// Never creates the file.
qint32 GetFileLength(const QString& fileName);

// The program's number reading: every blank removed, then the longest
// leading decimal number (sign, digits with at most one point, exponent);
// 0 when the text begins with none. Too large gives infinity, too small 0.
double LeadingNumber(const QString& text);
// Length of the decimal number starting at text[pos] (no blanks skipped),
// 0 when none starts there; its value goes to *value.
int NumberPrefix(const QString& text, int pos, double* value);
// Nearest whole number, a tie going to the even neighbour.
double RoundHalfEven(double value);
// A number read from a reply, ZIVO.ini or a box as a whole number within
// [lowest, highest]: rounded half to even, then held to the bounds (infinity
// to the nearer bound, not-a-number to lowest).
int BoundedInt(double value, int lowest, int highest);

// The text without the blanks at both ends; tabs and other white space stay.
QString TrimBlanks(const QString& text);

// A path as one word of a shell command the user may copy: in single quotes,
// a quote inside written '\''.
QString ShellQuoted(const QString& path);
