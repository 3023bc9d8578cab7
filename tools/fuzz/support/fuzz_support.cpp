// libFuzzer target for what the support side reads from web servers. The
// input is taken as a server's answer (bytes as Latin-1 characters) and, from
// its first line, as an address. Checks: no crash, no sanitizer report, and
// the properties the rest of the program relies on.
#include "platform/net/Network.h"
#include "support/core/HttpText.h"
#include "support/core/UpdateList.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Every CR is followed by an LF (a final one may stand alone), every LF
// follows a CR.
bool Uniform(const QString& text) {
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (text[i] == '\r' && i + 1 < n && text[i + 1] != '\n') return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QString normal = NormalizeLineBreaks(input);
    Check(Uniform(normal));
    Check(NormalizeLineBreaks(normal) == normal);
    // Collected in two pieces, the answer reads as it does in one.
    const int cut = input.isEmpty() ? 0 : static_cast<int>(data[0]) % (input.size() + 1);
    WebResponseText.clear();
    AppendWebResponse(input.left(cut));
    AppendWebResponse(input.mid(cut));
    Check(WebResponseText == normal);

    for (const QString& prefix : {QString(), QStringLiteral("ktl6_")}) {
        for (const UpdateFile& file : ReadUpdateList(normal, prefix)) {
            Check(SafeFileName(file.Name));
            Check(file.NotesURL.endsWith(QLatin1String("php")));
            Check(file.NotesURL.size() == file.FileURL.size());
        }
    }

    QString notes;
    if (CutReleaseNotes(input.section('\r', 0, 0), notes)) Check(!notes.contains(QLatin1String("<p><b>Download</b></p>")));

    const UrlParts parts = ParseUrl(input.section('\n', 0, 0));
    Check(parts.Path.startsWith('/'));
    Check(parts.Port >= -1 && parts.Port <= 65535);
    const QString request = HttpRequestText(parts);
    const QString requestLine = request.section(QStringLiteral("\r\n"), 0, 0);
    Check(!requestLine.contains('\r') && !requestLine.contains('\n'));
    Check(request.endsWith(QLatin1String("\r\n\r\n")));

    // The head of an answer, as the list fetch and the download read it.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype bodyStart = plat::HttpBodyStart(bytes);
    Check(bodyStart == -1 || (bodyStart >= 2 && bodyStart <= bytes.size()));
    const plat::HttpHead head = plat::ParseHttpHead(bodyStart < 0 ? bytes : bytes.left(bodyStart));
    Check(head.contentLength >= -1);
    Check(!head.badContentLength || head.contentLength == -1);
    // Read as it arrives, in two pieces, the answer has the same head and body
    // (below the 64 KiB after which a head is given up).
    if (bytes.size() >= 64 * 1024) return 0;
    plat::HttpAnswerReader whole, pieces;
    const QByteArray body = whole.Add(bytes);
    const QByteArray bytesCut = bytes.left(cut);
    const QByteArray body2 = pieces.Add(bytesCut) + pieces.Add(bytes.mid(cut));
    Check(body == body2 && whole.HeadComplete() == pieces.HeadComplete());
    Check(whole.Head().contentLength == pieces.Head().contentLength);
    Check(whole.Head().badContentLength == pieces.Head().badContentLength);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}
