// Reader of the configuration file ZIVO.ini: line rules, sections, the two
// passes, line conditions and the [SYSTEM] keys. The record sections are read
// by the row readers of IniRecords.h.
#pragma once

#include "startup/Helpers.h"

#include <QString>
#include <QStringList>

// Section codes of the reader.
enum IniSection : int {
    SectionNone = 0,
    SectionSystem = 1,
    SectionSettingsByState = 2,
    SectionCommands = 3,
    SectionRemoteCodes = 4,
    SectionWebSites = 5,
};

// Pass 1 reads the [SYSTEM] keys, pass 2 the record sections.
void ReadIniFile(int pass);

// Reads a whole configuration text as ReadIniFile reads the file (used by
// ReadIniFile and by tests and tools that feed text directly).
void ReadIniText(const QByteArray& bytes, int pass);

// Splits file bytes into lines (CR LF, LF or CR), read as Latin-1; a UTF-8
// byte-order mark in front of the first line is dropped.
QStringList SplitIniLines(QByteArray bytes);

// The line rules every reader of the file applies: tabs count as blanks, the
// comment from the first apostrophe on is cut off, blanks are trimmed.
QString ApplyLineRules(QString line);

// Evaluates and removes the condition in the key part of a content line.
// Returns 0 when the line is to be skipped (no "=", a malformed or failing
// condition), otherwise section.
int CheckLineCondition(QString& line, int section);

// Applies one [SYSTEM] line (key "=" value, condition already removed).
void ReadSystemKey(const QString& line);

// The model names of VIDREXMODELS for the model prompt: "None" first, then
// the names in file order. Empty until a VIDREXMODELS line is read.
QStringList& VidrexModelList();

// The leading number rounded half to even into a 16-bit integer. False (and
// result untouched) when the rounded number does not fit.
bool LeadingInt16(const QString& text, qint16& result);

// Puts an error line about a configuration value (shared by the readers).
void IniValueError(const QString& what);
