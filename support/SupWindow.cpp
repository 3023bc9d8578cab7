#include "support/SupWindow.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/net/Network.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "support/HttpClient.h"
#include "support/WebServices.h"
#include "support/core/UpdateList.h"

#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QWidget>

namespace {
plat::FormHolder<SupWindow, plat::OnCreate::RunFormLoad> g_holder;

const char* const kNotice =
    "Please Note: Due to changes in the YRT Web Site design the capability to\r\n"
    "download firmware files and review release notes is temporarily unavailable.\r\n"
    "Please download the files you require manually from the ZIVO web site.";

void SetMinimized(QWidget* w, bool minimized) {
    Qt::WindowStates state = w->windowState();
    state.setFlag(Qt::WindowMinimized, minimized);
    w->setWindowState(state);
}

// ReleaseNotes.html when it was handed to a browser that the program cannot
// follow: it stays for the browser to read and goes with the next notes or Done.
QString g_notesLeftForBrowser;
}  // namespace

SupWindow& SUP() { return g_holder.Get(); }

bool SupLoaded() { return g_holder.Loaded(); }

SupWindow::SupWindow()
    : plat::Form("SUP", "Support and Update", 8055, 7050),
      frmUPD(Client(), "frmUPD", "Support and Update"),
      Label1(frmUPD.Inner(), "Label1", "Key Web Sites"),
      lstForums(frmUPD.Inner(), "lstForums"),
      lblNotWorking(frmUPD.Inner(), "lblNotWorking"),
      cmdZIVOhome(frmUPD.Inner(), "cmdZIVOhome", "ZIVO Home"),
      Label14(frmUPD.Inner(), "Label14", "Available Firmware"),
      Label15(frmUPD.Inner(), "Label15",
              "Double click on a Firmware file name to load the file into the Firmware folder."),
      lstResponse(frmUPD.Inner(), "lstResponse"),
      cmdGetUPDlist(frmUPD.Inner(), "cmdGetUPDlist", "Show Available Files"),
      cndDnLdYrt(frmUPD.Inner(), "cndDnLdYrt", "Download yrt"),
      cmdDnLdRN(frmUPD.Inner(), "cmdDnLdRN", "Release Notes"),
      cmdTroubleTicket(frmUPD.Inner(), "cmdTroubleTicket", "Trouble Ticket"),
      chkIE(frmUPD.Inner(), "chkIE", "Download file using IE dialog"),
      chkBrowser(frmUPD.Inner(), "chkBrowser", "Show Release Notes using IE Explorer"),
      lblWWW(frmUPD.Inner(), "lblWWW", "WWW - Operation in Progress"),
      cmdUPDdone(frmUPD.Inner(), "cmdUPDdone", "Done"),
      Frame4(frmUPD.Inner(), "Frame4"),
      Label16(Frame4.Inner(), "Label16", "File already exists in Firmware folder, Overwrite?"),
      cmdYes(Frame4.Inner(), "cmdYes", "Yes"),
      cmdNo(Frame4.Inner(), "cmdNo", "No"),
      tmrCaption("tmrCaption") {
    frmUPD.Move(120, 120, 7695, 6375);
    Label1.Move(240, 300, 3495, 255);
    lstForums.Move(240, 600, 3495, 1815);
    lblNotWorking.Move(240, 300, 7215, 1095);
    lblNotWorking.SetForeColor(255);
    cmdZIVOhome.Move(5520, 1560, 1935, 375);
    Label14.Move(240, 2580, 3495, 255);
    Label15.Move(240, 2880, 7215, 255);
    lstResponse.Move(240, 3240, 3495, 1815);
    cmdGetUPDlist.Move(3960, 3240, 1935, 375);
    cndDnLdYrt.Move(3960, 3720, 1935, 375);
    cmdDnLdRN.Move(3960, 4200, 1935, 375);
    cmdTroubleTicket.Move(3960, 4680, 1935, 375);
    chkIE.Move(240, 5160, 3495, 255);
    chkBrowser.Move(240, 5460, 3495, 255);
    lblWWW.Move(240, 5820, 5175, 255);
    lblWWW.SetElide(true);  // a long address ends in "…"; the whole line is its tool tip
    cmdUPDdone.Move(6120, 5700, 1335, 375);
    Frame4.Move(1440, 2400, 4815, 1215);
    Frame4.SetBackColor(0xE0E0E0);  // covers the lists while it asks
    Label16.Move(240, 300, 4335, 255);
    cmdYes.Move(960, 660, 1215, 375);
    cmdNo.Move(2640, 660, 1215, 375);

    cmdGetUPDlist.SetEnabled(false);
    cndDnLdYrt.SetEnabled(false);
    cmdDnLdRN.SetEnabled(false);
    cmdTroubleTicket.SetEnabled(false);
    chkBrowser.SetValue(1);
    chkBrowser.SetVisible(false);
    Frame4.SetVisible(false);

    lstForums.DblClick = [this] { lstForums_DblClick(); };
    cmdZIVOhome.Click = [this] { cmdZIVOhome_Click(); };
    cmdGetUPDlist.Click = [this] { cmdGetUPDlist_Click(); };
    cndDnLdYrt.Click = [this] { cndDnLdYrt_Click(); };
    cmdDnLdRN.Click = [this] { cmdDnLdRN_Click(); };
    lstResponse.Click = [this] { lstResponse_Click(); };
    lstResponse.DblClick = [this] { lstResponse_DblClick(); };
    cmdYes.Click = [this] { cmdYes_Click(); };
    cmdNo.Click = [this] { cmdNo_Click(); };
    cmdUPDdone.Click = [this] { cmdUPDdone_Click(); };
    tmrCaption.Tick = [this] { tmrCaption_Timer(); };

    winsock.ConnectEvent = [this] { winsock_Connect(); };
    winsock.DataArrival = [this](qint64 n) { winsock_DataArrival(n); };
    winsock.Error = [this](int number, const QString& text) { winsock_Error(number, text); };
    winsock.CloseEvent = [this] { winsock_Close(); };

    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ActivationOnly,
                         // Its fetch would hold up the work's wait; afterwards the update
                         // list is one click away.
                         plat::DuringWork::Dropped);
}

// ---- window events ---------------------------------------------------------

void SupWindow::Form_Load() {
    CenterForm(*this);
    lstForums.Clear();
    for (const NameValue& site : WebSites) lstForums.AddItem(site.Name);
    // Right from the first showing, even before the window is activated.
    ArrangeForUpdateState();
}

void SupWindow::Form_Activate() {
    ++activations_;
    ArrangeForUpdateState();
    if (!cmdGetUPDlist.Enabled()) return;
    if (!IsInternetConnected()) {
        ShowError(QStringLiteral("The PC is not connected to the Internet.  Support functions are not available"));
        return;
    }
    // A fetch that failed is not repeated by the activations that follow its
    // own error box, which would bring the box back at once; the button, or
    // the next opening after Done, tries again.
    if (autoFetchFailed_ || HttpExchangeActive()) return;
    // Set before the fetch: an activation that its own waits dispatch after
    // the error box must not start the next fetch.
    autoFetchFailed_ = true;
    cmdGetUPDlist_Click();
    autoFetchFailed_ = !HttpExchangeComplete();
}

void SupWindow::ArrangeForUpdateState() {
    const bool on = cmdGetUPDlist.Enabled();
    if (!on) lblNotWorking.SetCaption(QLatin1String(kNotice));
    lblNotWorking.SetVisible(!on);
    Label15.SetVisible(on);
    Label1.SetVisible(on);
    lstForums.SetVisible(on);
}

void SupWindow::lstForums_DblClick() {
    const int index = lstForums.ListIndex() + 1;
    if (index < 1 || index > WebSites.UBound()) return;
    launchWebBrowser(WebSites[index].Value);
}

void SupWindow::cmdZIVOhome_Click() { launchWebBrowser(ZivoHomePage); }

void SupWindow::cndDnLdYrt_Click() {
    if (lstResponse.ListIndex() >= 0) GetFileFromWeb(QStringLiteral("yrt"));
    else NothingSelected();
}

void SupWindow::cmdDnLdRN_Click() {
    if (lstResponse.ListIndex() >= 0) GetFileFromWeb(QStringLiteral("php"));
    else NothingSelected();
}

void SupWindow::lstResponse_Click() { lblWWW.SetCaption(QString()); }

void SupWindow::lstResponse_DblClick() {
    if (lstResponse.ListIndex() >= 0) GetFileFromWeb(QStringLiteral("yrt"));
}

void SupWindow::cmdYes_Click() {
    OverwriteAnswer = 6;
    Frame4.SetVisible(false);
}

void SupWindow::cmdNo_Click() {
    OverwriteAnswer = 7;
    Frame4.SetVisible(false);
}

void SupWindow::cmdUPDdone_Click() {
    Hide();
    autoFetchFailed_ = false;
    lblWWW.SetCaption(QString());
    if (!g_notesLeftForBrowser.isEmpty()) {
        QFile::remove(g_notesLeftForBrowser);
        g_notesLeftForBrowser.clear();
    }
}

void SupWindow::tmrCaption_Timer() {
    lblWWW.SetCaption(QString());
    tmrCaption.SetEnabled(false);
}

void SupWindow::ShowTimedStatus(const QString& text) {
    lblWWW.SetCaption(text);
    tmrCaption.SetInterval(3000);
    tmrCaption.SetEnabled(true);
}

void SupWindow::ShowLastingStatus(const QString& text) {
    // A clearing still due for an earlier text must not take this one.
    tmrCaption.SetEnabled(false);
    lblWWW.SetCaption(text);
}

void SupWindow::NothingSelected() {
    Beeps(2);
    ShowTimedStatus(QStringLiteral("No file has been selected"));
}

// ---- update list, downloads, release notes ----------------------------------

void SupWindow::cmdGetUPDlist_Click() {
    // A fetch still under way fills the list itself; a second one would read
    // its half-collected answer.
    if (HttpExchangeActive()) return;
    const QString prefix = DebugMode ? QString() : FilePrefixForModel(SCL().DeviceModel.Text());
    lblWWW.SetCaption(QStringLiteral("WWW - Operation in Progress, Please wait"));
    SendHttpRequest(UpdateListUrl);
    lblWWW.SetCaption(QString());
    // An exchange cut short by an error leaves the last list in place, as an
    // empty answer does: a partial list could name truncated addresses. An
    // error has been shown by then.
    if (WebResponseText.isEmpty() || !HttpExchangeComplete()) return;
    // Any other answer that holds no list keeps the last one as well, and
    // says why.
    const QString fault = HttpAnswerFault();
    if (!fault.isEmpty()) {
        plat::MsgBox("The web server sent no list: " + fault, plat::vbExclamation, QStringLiteral("ERROR"));
        return;
    }
    lstResponse.Clear();
    UpdateFiles.Clear();
    for (const UpdateFile& file : ReadUpdateList(HttpAnswerBody(), prefix)) UpdateFiles.Add(file);
    for (const UpdateFile& file : UpdateFiles) lstResponse.AddItem(file.Name);
}

void SupWindow::GetFileFromWeb(const QString& ext) {
    lblWWW.SetCaption(QString());
    const int index = lstResponse.ListIndex() + 1;
    if (index < 1 || index > UpdateFiles.UBound()) return;
    const UpdateFile entry = UpdateFiles[index];
    if (!SafeFileName(entry.Name)) return;  // the list reader keeps such names out
    const bool notes = ext == QLatin1String("php");
    const QString fileName = entry.Name + "." + ext;
    const QString target = FirmwareFolder + fileName;

    const QString address = notes ? entry.NotesURL : entry.FileURL;
    const bool toBrowser = (notes && chkBrowser.Value() == 1) || chkIE.Value() == 1;
    // The list comes from a web server: only web addresses from it go to the
    // desktop opener, never a local file or another handler's scheme.
    if (toBrowser && !plat::IsWebAddress(address)) {
        ShowTimedStatus("Error downloading file, Error code=" + QString::number(plat::download::UnknownProtocol));
        return;
    }
    if (notes && chkBrowser.Value() == 1) {
        launchWebBrowser(address);
        return;
    }
    const QString retrieving = "Retrieving " + ext + " file '" + fileName + "'";
    ShowLastingStatus(retrieving);
    if (chkIE.Value() == 1) {
        DownloadWithBrowser(address);
        ShowTimedStatus("Download of '" + fileName + "' Complete");
        return;
    }
    if (FileExists(target)) {
        OverwriteAnswer = 0;
        Frame4.SetVisible(true);
        plat::WaitWhile([this] { return Frame4.Visible(); });
        if (plat::ProgramEnding()) return;
        if (OverwriteAnswer == 7) {
            if (notes) {
                lblWWW.SetCaption(QString());
                ShowReleaseNotes(target);
            } else {
                ShowTimedStatus("Retrieval of file '" + fileName + "' cancelled by user");
            }
            return;
        }
    }
    // The old file is replaced only by a complete download (the download
    // renames its finished temporary file over it), so a failure keeps it.
    ShowLastingStatus(retrieving);
    plat::DoEvents();
    // The window keeps painting while the file comes, and the status line
    // says how far it is. Clicks and keys wait until the download is over;
    // those on this window are then dropped: a click made while the window
    // was busy must neither start a second download nor take away the words
    // that say how this one ended before they were seen.
    SetInputHeld(true);
    qint64 shownAt = 0;
    const qint32 result = DownloadUrlToFile(address, target, [&](qint64 received, qint64 total) {
        const qint64 now = plat::NowMs();
        if (now - shownAt < 100 && received != total) return;
        shownAt = now;
        QLocale locale;  // counts grouped by thousands, as the size at the end
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        QString text = retrieving + ", " + locale.toString(received);
        if (total >= 0) text += " of " + locale.toString(total);
        lblWWW.SetCaption(text + " bytes");
    });
    plat::DoEvents();
    SetInputHeld(false);
    if (plat::ProgramEnding()) return;
    if (result != 0) {
        ShowLastingStatus("Error downloading file, Error code=" + QString::number(result));
        return;
    }
    const qint32 size = GetFileLength(target);
    if (notes) {
        lblWWW.SetCaption(QString());
        ShowReleaseNotes(target);
    } else {
        ShowLastingStatus("Download of '" + fileName + "' Complete, " + FormatByteCount(size) + " bytes");
    }
}

void SupWindow::ShowReleaseNotes(const QString& fileName) {
    const QString notesPath = plat::InProgramFolder(QStringLiteral("ReleaseNotes.html"));
    if (g_notesLeftForBrowser == notesPath) g_notesLeftForBrowser.clear();
    QString firstLine;
    {
        QFile page(fileName);
        if (page.open(QIODevice::ReadOnly)) {
            // Bytes are kept as they are (Latin-1 maps each to one character).
            QByteArray bytes = page.readAll();
            const int cr = bytes.indexOf('\r');
            if (cr >= 0) bytes.truncate(cr);
            firstLine = QString::fromLatin1(bytes);
        }
    }
    QString notes;
    bool shown = false;
    if (!CutReleaseNotes(firstLine, notes)) {
        ShowTimedStatus(QStringLiteral("Release notes missing Marker 1, can not format"));
    } else {
        QString error;
        if (!plat::WriteFileDurably(notesPath, (notes + "\r\n").toLatin1(), &error)) {
            ShowTimedStatus("Could not write '" + notesPath + "': " + error);
        } else {
            const QString path = notesPath;
            const int dot = path.lastIndexOf('.');
            const QString ext = TrimBlanks(dot < 0 ? QString() : path.mid(dot + 1));
            const QString program = GetAssociatedProgram(notesPath);
            if (program.isEmpty()) {
                DebugTrace("There is no Association for file '" + notesPath);
                plat::MsgBox("There is no associated program for files of type '" + ext + "'.\r\n" +
                                 "The normal association for '" + ext + "' is 'Internet Explorer'\r\n" +
                                 "Set up the association by opening a folder and using tools/options/file types\r\n",
                             plat::vbOKOnly, plat::AppTitle());
                QFile::remove(notesPath);
                return;  // the downloaded page stays
            }
            DebugTrace("Association for file '" + notesPath + "' is '" + program + "'");
            plat::OpenWindowProbe window;
            if (plat::Shell().Open(notesPath, &window)) {
                if (window) WaitForBrowser(window);
                else shown = true;
            }
        }
    }
    QFile::remove(fileName);
    if (shown) g_notesLeftForBrowser = notesPath;
    else QFile::remove(notesPath);
}

void SupWindow::launchWebBrowser(const QString& url) {
    // An address without a scheme is a web address, as for the update list.
    QString address = url.trimmed();
    if (!address.contains(QLatin1String("://"))) address = "http://" + address;
    plat::OpenWindowProbe window;
    if (!plat::Shell().Open(address, &window)) {
        // Shown where the user pressed for it; the trace keeps it too.
        const QString text = "Could not open '" + url + "' (no web browser)";
        DebugTrace(text);
        tmrCaption.SetEnabled(false);
        lblWWW.SetCaption(text);
        Beeps(3);
        return;
    }
    if (window) WaitForBrowser(window);
}

// The main and support windows stay minimised while the browser window is
// open; a browser the desktop does not let us follow counts as shown.
void SupWindow::WaitForBrowser(const plat::OpenWindowProbe& window) {
    QWidget* main = SCL().Widget();
    SetMinimized(main, true);
    SetMinimized(Widget(), true);
    plat::WaitWhile(window);
    SetMinimized(main, false);
    SetMinimized(Widget(), false);
}

// ---- openers ------------------------------------------------------------------

void ShowSupportWindow() {
    SupWindow& w = SUP();
    w.Show();
    w.Widget()->activateWindow();
}

void CheckInternetAndGetUpdates() {
    SupWindow& w = SUP();
    if (IsInternetConnected()) w.cmdGetUPDlist_Click();
    else ShowError(QStringLiteral("The PC is not connected to the Internet.  Support functions are not available"));
}
