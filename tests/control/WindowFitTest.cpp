// Every window's controls fit inside its client area, the window sizes being
// outer sizes (caption and borders included) as the layouts compute them,
// and every caption fits its control in the font the control paints with.
#include "common/TestSupport.h"
#include "common/When.h"
#include "control/ExitWindow.h"
#include "control/SclWindow.h"
#include "control/SettingsGrid.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "link/FpWindow.h"
#include "loader/AdvWindow.h"
#include "loader/DbgWindow.h"
#include "loader/DgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/RsWindow.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/IniWindow.h"
#include "startup/MdlWindow.h"
#include "startup/Messages.h"
#include "startup/Startup.h"
#include "startup/helpers/Helpers.h"
#include "support/SupWindow.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStringList>
#include <QTabBar>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// The lowest and rightmost edge of the shown controls, in pixels.
QPoint FarthestEdge(QWidget* window) {
    QPoint edge(0, 0);
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow()) continue;
        const QRect g = child->geometry();
        edge.setX(std::max(edge.x(), g.right()));
        edge.setY(std::max(edge.y(), g.bottom()));
    }
    return edge;
}

std::vector<plat::Form*> AllForms() {
    return {&SCL(), &LDR(), &DG(), &INI(), &IRG(), &gma::GMA(), &SUP(), &RS(), &ADV(), &DBG(), &EX(), &MDL(),
            &FWR(), &FP()};
}

// Pixels between the outermost controls and the window's edges.
constexpr int kEdgeGap = 4;
// Room a push button's bevel takes on each side of its caption.
constexpr int kButtonMargin = 4;
// Room a frame's title takes beside its text (border, gap and indent).
constexpr int kFrameTitleMargin = 16;

QString Where(const QWidget* w) {
    return w->window()->objectName() + "." + w->objectName();
}

// The captions of one window that do not fit their controls, one line each.
QStringList ClippedCaptions(QWidget* window) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QFontMetrics fm = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->property("zivoElides").toBool()) continue;
            const QRect room = label->contentsRect();
            const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
            const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
            if (need.width() > room.width() || need.height() > room.height())
                out << QStringLiteral("%1 \"%2\" needs %3x%4 px, has %5x%6")
                           .arg(Where(w), label->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int need = fm.horizontalAdvance(button->text()) + 2 * kButtonMargin;
            if (!button->text().isEmpty() && need > button->width())
                out << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(Where(w), button->text()).arg(need).arg(button->width());
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            const auto* box = static_cast<QAbstractButton*>(w);
            if (!box->text().isEmpty() && box->sizeHint().width() > box->width())
                out << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                           .arg(Where(w), box->text())
                           .arg(box->sizeHint().width())
                           .arg(box->width());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i);
                const int need = fm.horizontalAdvance(tabs->tabText(i));
                if (need > tab.width() || tab.right() >= tabs->width())
                    out << QStringLiteral("%1 tab \"%2\" needs %3 px, has %4 up to x %5 of %6")
                               .arg(Where(w), tabs->tabText(i))
                               .arg(need)
                               .arg(tab.width())
                               .arg(tab.right())
                               .arg(tabs->width());
            }
        } else if (auto* list = qobject_cast<QListWidget*>(w);
                   list && QStringList{"lstPreset", "lstProfile"}.contains(list->objectName())) {
            // The sample's preset and profile names; other lists hold texts of any length.
            for (int i = 0; i < list->count(); ++i) {
                const int need = fm.horizontalAdvance(list->item(i)->text());
                if (need > list->viewport()->width())
                    out << QStringLiteral("%1 item \"%2\" needs %3 px, has %4")
                               .arg(Where(w), list->item(i)->text())
                               .arg(need)
                               .arg(list->viewport()->width());
            }
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            const int need = fm.horizontalAdvance(frame->title()) + kFrameTitleMargin;
            if (!frame->title().isEmpty() && need > frame->width())
                out << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(Where(w), frame->title()).arg(need).arg(frame->width());
        }
    }
    return out;
}

class WindowFit : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetProgramFolder(dir.path());
        testsupport::WriteFile(dir.filePath("ZIVO.ini"), "[SYSTEM]\r\n");
    }
    void TearDown() override {
        DebugMode = false;
        ArrangeMainForm();
        ArrangeForUserLevel(0);
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(WindowFit, ControlsFitTheClientAreaAndKeepOffItsEdges) {
    SCL().FrameClick();  // the value pop-ups open where the user clicks
    for (const bool developer : {false, true}) {
        DebugMode = developer;
        ArrangeMainForm();
        ArrangeForUserLevel(0);
        for (plat::Form* form : AllForms()) {
            QWidget* w = form->Widget();
            const QPoint edge = FarthestEdge(w);
            EXPECT_LE(edge.y(), w->height() - kEdgeGap) << form->Name().toStdString();
            EXPECT_LE(edge.x(), w->width() - kEdgeGap) << form->Name().toStdString();
        }
    }
}

TEST_F(WindowFit, CaptionsFitTheirControlsAtEveryLevel) {
    if (!QFontDatabase::families().contains("Liberation Sans"))
        GTEST_SKIP() << "the Liberation fonts (fonts-liberation) are not installed";
    struct Layout {
        const char* name;
        bool developer;
        int level;
    };
    // The sample catalogue fills the preset and profile lists.
    const QByteArray sample = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    ReadIniText(sample, 1);
    ReadIniText(sample, 2);
    BuildSettingsGrid();
    for (const Layout& layout : {Layout{"advanced", false, 0}, Layout{"beginner", false, 1}, Layout{"developer", true, 0}}) {
        DebugMode = layout.developer;
        ArrangeMainForm();
        ArrangeForUserLevel(layout.level);
        // Captions the program sets at run time, at their longest.
        SCL().lblWait.SetCaption("WAIT - Rebooting");
        SCL().lblEnter.SetCaption("Enter a value in the range -32768 to 32767, press ENTER to execute");
        LDR().SetStartButton(true);
        IRG().optManual.SetValue(true);
        QStringList clipped;
        for (plat::Form* form : AllForms()) clipped << ClippedCaptions(form->Widget());
        LDR().SetStartButton(false);
        IRG().optDiscrete.SetValue(true);
        SCL().lblWait.SetCaption("WAIT - Processing");
        EXPECT_TRUE(clipped.isEmpty()) << layout.name << ":\n" << clipped.join('\n').toStdString();
    }
}

// The windows are laid out in fixed twips: the desktop may not resize them,
// and no control a user could reach with the keyboard lies outside the
// client area (the main window's value holders, the settings a beginner
// does not get).
TEST_F(WindowFit, WindowsKeepTheirSizeAndReachNothingOutside) {
    struct Layout {
        const char* name;
        bool developer;
        int level;
    };
    for (const Layout& layout : {Layout{"advanced", false, 0}, Layout{"beginner", false, 1}, Layout{"developer", true, 0}}) {
        DebugMode = layout.developer;
        ArrangeMainForm();
        ArrangeForUserLevel(layout.level);
        for (plat::Form* form : AllForms()) {
            QWidget* window = form->Widget();
            for (QWidget* child : window->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(window) || !(child->focusPolicy() & Qt::TabFocus)) continue;
                const QRect rect(child->mapTo(window, QPoint(0, 0)), child->size());
                EXPECT_TRUE(window->rect().contains(rect))
                    << layout.name << " " << Where(child).toStdString() << " at " << rect.x() << "," << rect.y();
            }
            const QSize size = window->size();
            window->resize(size + QSize(600, 400));  // as the window manager's resize would
            EXPECT_EQ(window->size(), size) << layout.name << " " << form->Name().toStdString();
            window->resize(size - QSize(100, 100));
            EXPECT_EQ(window->size(), size) << layout.name << " " << form->Name().toStdString();
            window->resize(size);
        }
    }
}

// Centring keeps a window's top-left corner on the screen, so that its
// caption and first controls can be seen when it is larger than the screen;
// a smaller one is centred. The main window is wider than the offscreen
// screen: its message line then ends inside the screen.
TEST_F(WindowFit, CentringKeepsTheTopLeftCornerAndTheMessageLineOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ArrangeMainForm();
    ArrangeForUserLevel(0);
    SclWindow& w = SCL();
    ASSERT_GT(w.Width(), area.width() * plat::TwipsPerPixel) << "the offscreen screen is wider than the window";
    ASSERT_LE(w.Height(), area.height() * plat::TwipsPerPixel) << "the offscreen screen is lower than the window";
    CenterForm(w);
    EXPECT_EQ(w.Left(), area.x() * plat::TwipsPerPixel);
    EXPECT_GE(w.Top(), area.y() * plat::TwipsPerPixel);
    EXPECT_GE(w.Widget()->frameGeometry().left(), area.left());
    EXPECT_GE(w.Widget()->frameGeometry().top(), area.top());
    w.Show();
    for (plat::Control* c : {static_cast<plat::Control*>(&w.lblMessage), static_cast<plat::Control*>(&w.cmdCancel)}) {
        const QRect global(c->Widget()->mapToGlobal(QPoint(0, 0)), c->Widget()->size());
        EXPECT_LE(global.right(), area.right()) << c->Name().toStdString();
    }
    EXPECT_EQ(w.cmdCancel.Left() + w.cmdCancel.Width(), w.lblMessage.Left() + w.lblMessage.Width() - 120);
    w.Hide();
    plat::Form& small = FP();
    CenterForm(small);
    EXPECT_EQ(small.Left(), area.x() * plat::TwipsPerPixel + (area.width() * plat::TwipsPerPixel - small.Width()) / 2);
    EXPECT_EQ(small.Top(), area.y() * plat::TwipsPerPixel + (area.height() * plat::TwipsPerPixel - small.Height()) / 2);
}

// On a screen too small for the window at its scale (QT_SCALE_FACTOR=2 on
// 1600x1200; a beginner's window at 1.5 on 1024x768), a waiting prompt's
// message line and its Continue and Cancel lie inside the screen, and the
// start says which scale shows the window whole. The scale is fixed when the
// application starts, so each case runs in a child process of this test
// program on an offscreen screen of that size.
TEST_F(WindowFit, AtALargeScaleThePromptRowStaysOnTheScreen) {
    if (qEnvironmentVariableIsSet("ZIVO_FIT_CHILD_LEVEL")) {
        const int level = qEnvironmentVariableIntValue("ZIVO_FIT_CHILD_LEVEL");
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        ArrangeMainForm();
        ArrangeForUserLevel(level);
        UserLevel = level;
        SclWindow& w = SCL();
        ASSERT_GT(w.Height(), area.height() * plat::TwipsPerPixel) << "the case must not fit the screen";
        w.Show();
        bool checked = false;
        const testsupport::When check([&] { return w.cmdContinue.Visible(); }, [&] {
            for (plat::Control* c : {static_cast<plat::Control*>(&w.lblMessage), static_cast<plat::Control*>(&w.cmdContinue),
                                     static_cast<plat::Control*>(&w.cmdCancel)}) {
                const QRect global(c->Widget()->mapToGlobal(QPoint(0, 0)), c->Widget()->size());
                EXPECT_TRUE(area.contains(global))
                    << c->Name().toStdString() << " at " << global.x() << "," << global.y() << " " << global.width()
                    << "x" << global.height() << " on a screen of " << area.width() << "x" << area.height();
            }
            checked = true;
            w.cmdContinue.PerformClick();
        });
        ConfirmOperation("KTL8 Found on COM1 Operating @ 19200 baud", false, true);
        EXPECT_TRUE(checked);
        // The advice names a scale at which the window fits whole.
        const QString advice = plat::ScaleAdvice(w, "The main window");
        const QRegularExpressionMatch m = QRegularExpression("QT_SCALE_FACTOR=([0-9.]+) it fits whole").match(advice);
        ASSERT_TRUE(m.hasMatch()) << advice.toStdString();
        const double advised = m.captured(1).toDouble();
        const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        EXPECT_LT(advised, factor);
        EXPECT_LE(advised * w.Width() / plat::TwipsPerPixel, area.width() * factor);
        EXPECT_LE(advised * w.Height() / plat::TwipsPerPixel, area.height() * factor);
        return;
    }
    struct Case {
        int level;
        const char* scale;
        int width, height;
    };
    for (const Case& c : {Case{0, "2", 1600, 1200}, Case{1, "1.5", 1024, 768}}) {
        SCOPED_TRACE(c.scale);
        QTemporaryDir configDir;
        const QString config = configDir.filePath("screen.json");
        testsupport::WriteFile(config, QStringLiteral("{\"screens\": [{\"name\": \"S\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                                      "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                                           .arg(c.width)
                                           .arg(c.height)
                                           .toUtf8());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("QT_SCALE_FACTOR", c.scale);
        env.insert("ZIVO_FIT_CHILD_LEVEL", QString::number(c.level));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(me->test_suite_name(), me->name())});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

// The row at which a frame's border is drawn, read from the picture: the
// first row, near the right end, that differs from the background above it.
int BorderRow(QGroupBox* frame) {
    const QImage image = frame->grab().toImage();
    const int x = image.width() - 4;
    const QColor background = image.pixelColor(x, 0);
    for (int y = 1; y < image.height(); ++y)
        if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 20) return y;
    return image.height();
}

TEST_F(WindowFit, FrameBordersKeepOffTheFirstRowInside) {
    constexpr int kGap = 3;
    for (plat::Form* form : AllForms()) {
        for (QGroupBox* frame : form->Widget()->findChildren<QGroupBox*>()) {
            int firstRow = frame->height();
            // A control at the very top sits on the title's line on purpose.
            for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!child->isHidden() && child->y() > 0) firstRow = std::min(firstRow, child->y());
            if (frame->title().isEmpty() || firstRow == frame->height()) continue;
            EXPECT_GE(firstRow - BorderRow(frame), kGap) << Where(frame).toStdString();
        }
    }
}

TEST_F(WindowFit, AllInputTabsShowAndTheCurrentOneStaysInView) {
    SCL().Show();  // a hidden window puts off its controls' resizing
    plat::TabStrip& strip = SCL().SSTab1;
    auto* bar = static_cast<QTabBar*>(strip.Widget());
    for (int count : {11, 12}) {
        strip.SetTabs(count);
        strip.SetTab(count - 1);
        EXPECT_LE(bar->tabRect(count - 1).right(), bar->width()) << count;
        EXPECT_GE(bar->tabRect(0).left(), 0) << count;
    }
    // A strip too short for the captions shrinks its tabs; none leaves the strip.
    strip.SetWidth(6000);
    strip.SetTab(11);
    EXPECT_LE(bar->tabRect(11).right(), bar->width());
    strip.SetWidth(8175);
    strip.SetTab(0);
}

// The rectangles of a text's lines wrapped at words to a width, one below
// the other, as a label draws them.
std::vector<QRect> WrappedLines(const QString& text, const QFont& font, int width) {
    std::vector<QRect> lines;
    qreal y = 0;
    for (const QString& paragraph : text.split('\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            lines.push_back(line.naturalTextRect().toAlignedRect());
        }
        layout.endLayout();
    }
    return lines;
}

// A waiting prompt shows every line of its text inside the message line's
// box, beside (not under) its Continue and Cancel, and the box is drawn on
// all four sides: at both levels of the main window and on the loader
// window. The beginner's narrow line wraps a long prompt into more lines
// than its laid-out height holds.
TEST_F(WindowFit, PromptsShowAllTheirLinesInsideTheirWholeBox) {
    struct Layout {
        const char* name;
        int level;
        bool loader;
    };
    // Texts of the program's, lengthened as a long model name or a long
    // description of a setting would: three lines and more on a narrow line.
    const QString longText = "Load complete, Ready to start search for KTL8 Pro Series Video Processor after reboot, "
                             "speed should be 57600 (Could not Restore the Input Video-1 setting Brightness)";
    const QString doneText =
        "All settings have been restored to the KTL8, except 12 lines of Settings.txt that were skipped (see Details)";
    for (const Layout& layout : {Layout{"advanced", 0, false}, Layout{"beginner", 1, false}, Layout{"loader", 0, true}}) {
        SCOPED_TRACE(layout.name);
        ArrangeMainForm();
        ArrangeForUserLevel(layout.level);
        UserLevel = layout.level;
        plat::Form& form = layout.loader ? static_cast<plat::Form&>(LDR()) : static_cast<plat::Form&>(SCL());
        plat::Label& line = layout.loader ? LDR().lblMessage : SCL().lblMessage;
        plat::CommandButton& cont = layout.loader ? LDR().cmdContinue : SCL().cmdContinue;
        plat::CommandButton& cancel = layout.loader ? LDR().cmdCancel : SCL().cmdCancel;
        form.Show();
        const int laidHeight = line.Widget()->height();
        int checked = 0;
        auto check = [&] {
            QWidget* window = form.Widget();
            QLabel* label = line.label();
            const QRect room = label->contentsRect();
            const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap,
                                                                  label->text());
            EXPECT_LE(text.height(), room.height()) << label->text().toStdString();
            EXPECT_LE(text.width(), room.width()) << label->text().toStdString();
            EXPECT_TRUE(window->rect().contains(label->geometry()));
            // Each line of the text, where the label draws it, clears the buttons.
            const QPoint origin = label->mapTo(window, room.topLeft());
            for (const QRect& drawn : WrappedLines(label->text(), label->font(), room.width())) {
                for (plat::CommandButton* b : {&cont, &cancel}) {
                    if (b->Widget()->isHidden()) continue;
                    EXPECT_TRUE(window->rect().contains(b->Widget()->geometry())) << b->Name().toStdString();
                    EXPECT_FALSE(drawn.translated(origin).intersects(b->Widget()->geometry()))
                        << b->Name().toStdString() << " covers a line of " << label->text().toStdString();
                }
            }
            // The box's four sides differ from the window's background.
            const QImage picture = label->grab().toImage();
            const QColor background = window->palette().color(QPalette::Window);
            const int w = picture.width(), h = picture.height();
            for (const QPoint& p : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
                EXPECT_GT(std::abs(picture.pixelColor(p).lightness() - background.lightness()), 40)
                    << "side at " << p.x() << "," << p.y();
            ++checked;
            cont.PerformClick();
        };
        const auto prompt = [&] { return cont.Visible(); };
        // Each answers one prompt, and then looks no more.
        const testsupport::When first(prompt, check);
        if (layout.loader) {
            LdrConfirmOperation("Transfer Failed, 123456 Bytes processed.\r\n" + QString(15, ' ') +
                                    "Click 'Continue' to restart transfer. " + longText,
                                false, true);
            const testsupport::When second(prompt, check);
            LdrBreakpoint(doneText);
        } else {
            ConfirmOperation(longText, false, true);
            const testsupport::When second(prompt, check);
            Breakpoint(doneText);
        }
        EXPECT_EQ(checked, 2);
        // Answered, the line takes its laid-out place again.
        EXPECT_EQ(line.Widget()->height(), laidHeight);
        form.Hide();
    }
    UserLevel = 0;
}
