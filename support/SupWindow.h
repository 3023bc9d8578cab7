// The support window: web-site links, the maker's home page and the update
// functions (list of firmware files for the model, download into the
// firmware folder, release notes shown in the browser).
#pragma once

#include "platform/net/Socket.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Shell.h"

#include <QString>

// 6 after Yes, 7 after No in the overwrite question.
inline qint16 OverwriteAnswer = 0;

// The maker's home page.
inline const QString ZivoHomePage = QStringLiteral("http://www.zivo-video.example/");

class SupWindow : public plat::Form {
public:
    SupWindow();

    plat::Frame frmUPD;
    plat::Label Label1;
    plat::ListBox lstForums;
    plat::Label lblNotWorking;
    plat::CommandButton cmdZIVOhome;
    plat::Label Label14;
    plat::Label Label15;
    plat::ListBox lstResponse;
    plat::CommandButton cmdGetUPDlist;
    plat::CommandButton cndDnLdYrt;
    plat::CommandButton cmdDnLdRN;
    plat::CommandButton cmdTroubleTicket;
    plat::CheckBox chkIE;
    plat::CheckBox chkBrowser;
    plat::Label lblWWW;
    plat::CommandButton cmdUPDdone;
    plat::Frame Frame4;
    plat::Label Label16;
    plat::CommandButton cmdYes;
    plat::CommandButton cmdNo;
    plat::Timer tmrCaption;
    plat::TcpSocket winsock;

    void Form_Load();
    void Form_Activate();
    void lstForums_DblClick();
    void cmdZIVOhome_Click();
    void cmdGetUPDlist_Click();
    void cndDnLdYrt_Click();
    void cmdDnLdRN_Click();
    void lstResponse_Click();
    void lstResponse_DblClick();
    void cmdYes_Click();
    void cmdNo_Click();
    void cmdUPDdone_Click();
    void tmrCaption_Timer();

    void winsock_Connect();
    void winsock_DataArrival(qint64 bytesTotal);
    void winsock_Error(int number, const QString& description);
    void winsock_Close();

    void GetFileFromWeb(const QString& ext);
    void ShowReleaseNotes(const QString& fileName);
    void launchWebBrowser(const QString& url);

    // Status line text cleared 3000 ms later.
    void ShowTimedStatus(const QString& text);
    // Status line text that stays until the user acts (or the next status).
    void ShowLastingStatus(const QString& text);
    // Number of times Form_Activate ran (for diagnostics and tests).
    int ActivationCount() const { return activations_; }

private:
    void NothingSelected();
    // The notice in place of the web-site list while the update functions are off.
    void ArrangeForUpdateState();
    void WaitForBrowser(const plat::OpenWindowProbe& window);
    int activations_ = 0;
    bool autoFetchFailed_ = false;
};

SupWindow& SUP();
bool SupLoaded();

// Opens the support window from the main window.
void ShowSupportWindow();
// The internet check and list fetch of an activation, for other callers.
void CheckInternetAndGetUpdates();
