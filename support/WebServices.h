// The small wrappers around the internet and shell services that the
// support window uses.
#pragma once

#include "platform/net/Network.h"

#include <QString>
#include <QtGlobal>

bool IsInternetConnected();
// 0 on success, otherwise the download's result code; progress hears how
// far it has come.
qint32 DownloadUrlToFile(const QString& url, const QString& fileName, const plat::DownloadProgress& progress = {});
// Hands the address to the browser, which downloads it itself.
void DownloadWithBrowser(const QString& url);
QString GetAssociatedProgram(const QString& fileName);
