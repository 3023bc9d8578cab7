// The desktop's file dialog: a name typed into its name box that holds a
// pattern is a filter, never the file chosen.
#include "common/TestSupport.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace {

// Types each name into the dialog's name box and presses Enter, one after
// the other while the dialog runs; a dialog still open after them is
// cancelled.
int TypeNames(plat::PatternFileDialog& dialog, const QStringList& names, std::vector<bool>* openAfter) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QTimer::singleShot(0, &dialog, [&dialog, names, openAfter] {
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(box, nullptr);
        for (const QString& name : names) {
            box->setText(name);
            QMetaObject::invokeMethod(&dialog, "accept");
            openAfter->push_back(dialog.isVisible());
            if (!dialog.isVisible()) return;
        }
        dialog.reject();
    });
    return dialog.exec();
}

plat::FileDialogRequest Request(bool save, const QString& folder) {
    plat::FileDialogRequest request;
    request.save = save;
    request.title = QStringLiteral("Select File name to save IR Data");
    request.filter = QStringLiteral("Text (*.txt)|*.txt|Pronto HEX (*.hex)|*.hex");
    request.fileName = folder + "/*.txt";
    return request;
}

}  // namespace

TEST(PatternFileDialog, APatternIsTheFilterAndTheDialogStaysOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    testsupport::WriteFile(dir.filePath("codes.hex"), "x");
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        plat::PatternFileDialog dialog(Request(save, dir.path()));
        std::vector<bool> openAfter;
        // The preset pattern, another, one in a folder below; then a name.
        const int result =
            TypeNames(dialog, {"*.txt", "*.hex", "sub/codes?.txt", "../codes.hex"}, &openAfter);
        EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true, false}));
        EXPECT_EQ(result, QDialog::Accepted);
        ASSERT_EQ(dialog.selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().first()).canonicalFilePath(),
                  QFileInfo(dir.filePath("codes.hex")).canonicalFilePath());
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.filePath("sub")).canonicalPath());
        EXPECT_EQ(dialog.selectedNameFilter().toStdString(), "codes?.txt");
        // The request's own filters stay offered after the pattern.
        EXPECT_EQ(dialog.nameFilters(), QStringList{"codes?.txt (codes?.txt)"} +
                                            plat::PatternFileDialog(Request(save, dir.path())).nameFilters());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"codes.hex"});
}

TEST(PatternFileDialog, OnlyAFileNameWithStarOrQuestionMarkIsAPattern) {
    EXPECT_TRUE(plat::NameIsPattern("*.txt"));
    EXPECT_TRUE(plat::NameIsPattern("/home/me/codes?.hex"));
    EXPECT_TRUE(plat::NameIsPattern("/home/me/*"));
    EXPECT_FALSE(plat::NameIsPattern("/home/me/codes.txt"));
    EXPECT_FALSE(plat::NameIsPattern("/home/what?/codes.txt"));  // a folder's name is no filter
    EXPECT_FALSE(plat::NameIsPattern(QString()));
}
