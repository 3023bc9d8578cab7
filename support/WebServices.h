// The small wrappers around the internet and shell services that the
// support window uses.
#pragma once

#include <QString>
#include <QtGlobal>

bool IsInternetConnected();
// 0 on success, otherwise the download's result code.
qint32 DownloadUrlToFile(const QString& url, const QString& fileName);
// Hands the address to the browser, which downloads it itself.
void DownloadWithBrowser(const QString& url);
QString GetAssociatedProgram(const QString& fileName);
