// Reader of the configuration file ZIVO.ini: line rules, sections, the two
// passes, line conditions and the [SYSTEM] keys. The record sections are read
// by the row readers of IniRecords.h.
#pragma once

#include "startup/helpers/Helpers.h"
#include "startup/config/IniLines.h"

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

// Evaluates and removes the condition in the key part of a content line.
// Returns 0 when the line is to be skipped (no "=", a malformed or failing
// condition), otherwise section.
int CheckLineCondition(QString& line, int section);

// Applies one [SYSTEM] line (key "=" value, condition already removed).
void ReadSystemKey(const QString& line);

// The model names of VIDREXMODELS for the model prompt: "None" first, then
// the names in file order. Empty until a VIDREXMODELS line is read.
QStringList& VidrexModelList();

