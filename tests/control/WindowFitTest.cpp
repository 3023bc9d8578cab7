// Every window's controls fit inside its client area, the window sizes being
// outer sizes (caption and borders included) as the layouts compute them.
#include "common/TestSupport.h"
#include "control/ExitWindow.h"
#include "control/SclWindow.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "link/FpWindow.h"
#include "loader/AdvWindow.h"
#include "loader/DbgWindow.h"
#include "loader/DgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/RsWindow.h"
#include "startup/FwrWindow.h"
#include "startup/IniWindow.h"
#include "startup/MdlWindow.h"
#include "support/SupWindow.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// The lowest and rightmost edge of the shown controls, in pixels.
QPoint FarthestEdge(QWidget* window) {
    QPoint edge(0, 0);
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow()) continue;
        // The main window keeps its value holders below the visible area on purpose.
        if (QStringList{"txtTO", "txtretry", "lstTemp", "lstComPorts"}.contains(child->objectName())) continue;
        const QRect g = child->geometry();
        edge.setX(std::max(edge.x(), g.right()));
        edge.setY(std::max(edge.y(), g.bottom()));
    }
    return edge;
}
}  // namespace

TEST(WindowFit, ControlsFitTheClientArea) {
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    testsupport::WriteFile(dir.filePath("ZIVO.ini"), "[SYSTEM]\r\n");
    const std::vector<plat::Form*> forms = {&SCL(), &LDR(), &DG(),  &INI(), &IRG(), &gma::GMA(), &SUP(),
                                            &RS(),  &ADV(), &DBG(), &EX(),  &MDL(), &FWR(),      &FP()};
    for (plat::Form* form : forms) {
        QWidget* w = form->Widget();
        const QPoint edge = FarthestEdge(w);
        EXPECT_LE(edge.y(), w->height()) << form->Name().toStdString();
        EXPECT_LE(edge.x(), w->width()) << form->Name().toStdString();
    }
}
