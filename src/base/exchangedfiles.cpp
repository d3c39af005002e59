/*
 * Turns paths into the formats of the clipboard and of a drag, and reads them back. Writing
 * encodes each path as a URI once and puts that one list into both URI formats, which differ in
 * their line ends and in how they tell a cut. Reading prefers GNOME's list to the plain one, lets
 * KDE's mark settle the cut, then checks the URIs in order. The first that cannot be taken ends it
 * with a message for the user, so the caller gets all the files or none.
 */
#include "exchangedfiles.h"

#include <QMimeData>
#include <QSysInfo>

namespace ruv {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCut = QStringLiteral("application/x-kde-cutselection");

// The lines of a list, without the ends that Windows and the URI list's own rule give them.
QByteArrayList linesOf(const QByteArray &text)
{
    QByteArrayList lines;
    for (QByteArray line : text.split('\n')) {
        // Splitting "a\r\nb\r\n" at the line feeds gives "a\r", "b\r" and an empty last piece,
        // which is dropped below.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith('#')) // a comment, as RFC 2483 has them
            lines << line;
    }
    return lines;
}

bool isLocalHost(const QByteArray &host)
{
    return host.isEmpty() || host == "localhost"
        || QString::fromUtf8(host).compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray fileUri(const QByteArray &path)
{
    return "file://" + path.toPercentEncoding("/");
}

std::unique_ptr<QMimeData> mimeDataOfFiles(const QByteArrayList &paths, bool cut)
{
    QByteArrayList uris;
    for (const QByteArray &path : paths)
        uris << fileUri(path);
    auto data = std::make_unique<QMimeData>();
    data->setData(kUriList, uris.join("\r\n") + "\r\n");
    data->setData(kGnomeFiles, QByteArray(cut ? "cut" : "copy") + '\n' + uris.join('\n'));
    if (cut)
        data->setData(kKdeCut, "1");
    data->setData(QStringLiteral("text/plain"), paths.join('\n'));
    return data;
}

bool mayNameFiles(const QMimeData &data)
{
    return data.hasFormat(kUriList) || data.hasFormat(kGnomeFiles) || data.hasText();
}

std::variant<ExchangedFiles, QString> filesNamedIn(const QMimeData &data)
{
    ExchangedFiles files;
    QByteArrayList uris;
    // GNOME's form says whether the files were cut; the URI list is what every other has.
    if (data.hasFormat(kGnomeFiles)) {
        uris = linesOf(data.data(kGnomeFiles));
        // The first line is the word, not a URI: it is taken off for "copy" too, or the loop below
        // would refuse it.
        files.cut = !uris.isEmpty() && uris.takeFirst() == "cut";
    } else if (data.hasFormat(kUriList)) {
        uris = linesOf(data.data(kUriList));
    }
    // When present, this mark overrides GNOME's word in both directions.
    if (data.hasFormat(kKdeCut))
        files.cut = data.data(kKdeCut).startsWith('1');
    if (uris.isEmpty()) {
        return data.hasText()
            ? QStringLiteral("ファイルではなく文字だけが渡されました。ファイルは、ファイルマネー"
                             "ジャーからドラッグするか、そこでコピーしてから貼り付けてください")
            : QStringLiteral("ファイルが渡されませんでした");
    }
    for (const QByteArray &uri : uris) {
        if (!uri.startsWith("file:")) {
            return QStringLiteral("「%1」はこのコンピューターのファイルではありません（ウェブの"
                                  "リンクなど）。ファイルだけを受け取れます")
                .arg(QString::fromUtf8(uri.left(200)));
        }
        QByteArray rest = uri.mid(5);
        QByteArray host;
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            host = rest.mid(2, slash < 0 ? -1 : slash - 2);
            rest = slash < 0 ? QByteArray() : rest.mid(slash);
        }
        if (!isLocalHost(host)) {
            return QStringLiteral("「%1」は別のコンピューター（%2）のファイルです。このコンピュー"
                                  "ターのファイルだけを受け取れます")
                .arg(QString::fromUtf8(uri.left(200)), QString::fromUtf8(host));
        }
        // Checked after decoding, since "%00" becomes a NUL only here, and a NUL would end the
        // path early in a system call.
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (!path.startsWith('/') || path.contains('\0'))
            return QStringLiteral("「%1」はファイルの場所として読めません")
                .arg(QString::fromUtf8(uri.left(200)));
        files.paths << path;
    }
    return files;
}

} // namespace ruv
