// A headless IR window over a catalogue made for the test, in a program
// folder of its own.
#pragma once

#include "common/TestSupport.h"
#include "control/Buttons.h"
#include "irgen/IrgWindow.h"
#include "platform/core/Events.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/helpers/Records.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace irgtest {

// The line of the AbsoluteForm code for the function code E1 (225) and the
// value 5, worked out by hand from the protocol's timing.
inline const QString kAbsoluteE1Value5 =
    "0000 006C 001B 0000 0064 0064 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0041 0016 "
    "0041 0016 0041 0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 "
    "0016 0041 0016 0015 0016 0015 0016 0041 0016 0041 0016 0041 0044 0044 0016 0001";

inline CommandRecord ListRow(const QString& name, const QString& code,
                             std::initializer_list<std::pair<int, const char*>> items,
                             const QString& format = "V", bool isByte = false) {
    CommandRecord row;
    row.Name = name;
    row.Code = code;
    row.IsList = !isByte;
    row.IsByte = isByte;
    row.ValueFormat = format;
    for (const auto& [value, itemName] : items) row.Items.Add(ValueItem{static_cast<qint16>(value), itemName});
    return row;
}

inline CommandRecord RangeRow(const QString& name, const QString& code, const QString& min, const QString& max) {
    CommandRecord row;
    row.Name = name;
    row.Code = code;
    row.IsRange = true;
    row.ValueFormat = "V";
    row.Range.Min = min;
    row.Range.Max = max;
    return row;
}

inline CommandRecord IntegerRow(const QString& name, const QString& code, const QString& text) {
    CommandRecord row;
    row.Name = name;
    row.Code = code;
    row.IsInteger = true;
    row.ValueFormat = "V";
    row.IntegerRange = text;
    return row;
}

inline CommandRecord QueryRow(const QString& name, const QString& code) {
    CommandRecord row;
    row.Name = name;
    row.Code = code;
    return row;
}

// A line of Pronto HEX as the window writes it.
inline bool IsProntoLine(const QString& line) {
    static const QRegularExpression re("^[0-9A-F]{4}( [0-9A-F]{4})*$");
    return re.match(line).hasMatch();
}

class IrgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plat::SetProgramFolder(dir.path());
        plat::SetTimeScale(0.05);
        testsupport::Dialogs().Clear();
        Commands.Clear();
        RemoteCodes.Clear();
    }

    IrgWindow& Open() {
        ShowIrWindow();
        return IRG();
    }

    // Selects the command by name in the command list.
    void SelectCommand(IrgWindow& w, const QString& name) {
        const int index = w.lstCmnds.Find(name);
        ASSERT_GE(index, 0) << name.toStdString();
        w.lstCmnds.SetListIndex(index);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // The refusal as the user saw it on the IR window's own red line: the
    // last error shown there since MarkErrorLine() (or since the test began).
    // The line clears itself after five seconds, which the tests' time scale
    // makes a moment that a busy machine lets pass before the test looks.
    void MarkErrorLine() { errorsBefore_ = IRG().ErrorsShown(); }
    QString ErrorLine() const {
        const IrgWindow& w = IRG();
        return w.ErrorsShown() > errorsBefore_ ? w.LastErrorShown() : QString();
    }

    QTemporaryDir dir;

private:
    int errorsBefore_ = 0;
};

}  // namespace irgtest
