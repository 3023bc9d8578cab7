/*
 * Thin pass-throughs from the support window to the platform's network and shell services; only
 * the association lookup changes its result.
 */
#include "support/WebServices.h"

#include "platform/net/Network.h"
#include "platform/widgets/Shell.h"
#include "startup/helpers/Helpers.h"

bool IsInternetConnected() { return plat::InternetConnected(); }

qint32 DownloadUrlToFile(const QString& url, const QString& fileName, const plat::DownloadProgress& progress) {
    return plat::DownloadToFile(url, fileName, {}, progress);
}

void DownloadWithBrowser(const QString& url) { plat::Shell().Open(url, nullptr); }

QString GetAssociatedProgram(const QString& fileName) {
    // Trimmed so a blank answer comes back empty, which the release-notes display treats as no
    // associated program.
    return TrimBlanks(plat::Shell().AssociatedProgram(fileName));
}
