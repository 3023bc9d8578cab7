// The line level of ZIVO.ini and of the files written like it: splitting,
// the line rules, numbers, and the error line of a bad value.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Splits file bytes into lines (CR LF, LF or CR), read as Latin-1; a UTF-8
// byte-order mark in front of the first line is dropped.
QStringList SplitIniLines(QByteArray bytes);

// The line rules every reader of the file applies: tabs count as blanks, the
// comment from the first apostrophe on is cut off, blanks are trimmed.
QString ApplyLineRules(QString line);

// The first line left after the line rules; empty when there is none.
QString FirstContentLine(const QStringList& lines);
// A prototype: its first content line is PROTOTYPE (any case).
bool IsPrototype(const QStringList& lines);
// A configuration: a file with a content line that is no prototype.
bool HoldsSettings(const QStringList& lines);

// A firmware version as the program keeps it: groups of digits joined by
// single dots (1.07, 1.10.2).
bool IsFirmwareVersion(const QString& text);

// The leading number rounded half to even into a 16-bit integer. False (and
// result untouched) when the rounded number does not fit.
bool LeadingInt16(const QString& text, qint16& result);

// Puts an error line about a configuration value (shared by the readers).
void IniValueError(const QString& what);
// Where the error lines of IniValueError go; the start-up points them at the
// main window's error line. Unset, they go to the error output.
void SetIniErrorLine(std::function<void(const QString&)> show);
