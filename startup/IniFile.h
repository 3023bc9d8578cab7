// Reader of the configuration file ZIVO.ini into the windowed program: the
// file level (startup/config/IniReader.h) with the line conditions tested
// against what the windows hold and the [SYSTEM] keys put into them.
#pragma once

#include "startup/config/IniLines.h"
#include "startup/config/IniReader.h"
#include "startup/helpers/Helpers.h"

#include <QString>
#include <QStringList>

// Pass 1 reads the [SYSTEM] keys, pass 2 the record sections.
void ReadIniFile(int pass);

// Reads a whole configuration text as ReadIniFile reads the file (used by
// ReadIniFile and by tests and tools that feed text directly).
void ReadIniText(const QByteArray& bytes, int pass);

// CheckLineCondition of IniReader.h against the program's model, firmware
// and options.
int CheckLineCondition(QString& line, int section);

// Applies one [SYSTEM] line (key "=" value, condition already removed).
void ReadSystemKey(const QString& line);

// The model names of VIDREXMODELS for the model prompt: "None" first, then
// the names in file order. Empty until a VIDREXMODELS line is read.
QStringList& VidrexModelList();

