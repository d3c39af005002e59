/*
 * Turns the raw arguments into one decision for the caller, and supplies the help and version
 * texts. Options are judged as they are met, while folders are collected and counted only after
 * the last argument.
 */
#include "commandline.h"

#include "version.h"

namespace ruv {

CommandLine parseCommandLine(const QList<QByteArray> &arguments)
{
    CommandLine line;
    QList<QByteArray> folders;
    bool optionsEnded = false;
    for (const QByteArray &argument : arguments) {
        // A lone "-" counts as a folder; after "--", so does "-h".
        if (!optionsEnded && argument.startsWith('-') && argument != "-") {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "-h" || argument == "--help") {
                line.action = CommandLine::Action::PrintHelp;
                // The first deciding option wins: "-h --bad" prints help, "--bad -h" is refused.
                // Three folders followed by "-h" still print help.
                return line;
            } else if (argument == "-v" || argument == "--version") {
                line.action = CommandLine::Action::PrintVersion;
                return line;
            } else {
                line.action = CommandLine::Action::Refuse;
                // Decoded only for the message.
                line.error = QStringLiteral("不明なオプションです: %1")
                                 .arg(QString::fromLocal8Bit(argument));
                return line;
            }
            continue;
        }
        folders << argument;
    }
    if (folders.size() > 2) {
        line.action = CommandLine::Action::Refuse;
        line.error = QStringLiteral("フォルダーは二つまでです");
        return line;
    }
    // value() gives an empty array past the end, so with one folder `right` stays empty.
    line.left = folders.value(0);
    line.right = folders.value(1);
    return line;
}

QString helpText()
{
    return QStringLiteral("使い方: ruv [フォルダー [フォルダー2]]\n"
                          "二つのフォルダーを左右に並べて、ファイルをコピー・削除・表示します。\n"
                          "\n"
                          "  フォルダー      両方のペインをこのフォルダーで開きます\n"
                          "  フォルダー2     右のペインをこのフォルダーで開きます\n"
                          "  -h, --help      この説明を表示して終了します\n"
                          "  -v, --version   バージョンを表示して終了します\n"
                          "\n"
                          "フォルダーを指定しないときは、今いるフォルダーで開きます。\n");
}

QString versionText()
{
    // RUV_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    return QStringLiteral(
        "ruv " RUV_VERSION "\n二つのフォルダーの間でファイルをコピーするツール\n");
}

} // namespace ruv
