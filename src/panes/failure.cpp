/*
 * Turns an errno value into a Japanese sentence and builds the text of a failure message from it.
 * `message` asks `systemReason` only when there is an errno, and otherwise uses the failure's own
 * reason.
 */
#include "failure.h"

#include "filename.h"

#include <cerrno>
#include <cstring>

namespace ruv {

QString systemReason(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("ファイルまたはディレクトリが存在しません");
    case EACCES:
        return QStringLiteral("アクセスが拒否されました");
    case EPERM:
        return QStringLiteral("この操作は許可されていません");
    case ENOTDIR:
        return QStringLiteral("ディレクトリではありません");
    case EISDIR:
        return QStringLiteral("ディレクトリです");
    case ENOSPC:
        return QStringLiteral("ディスクに空き領域がありません");
    case EDQUOT:
        return QStringLiteral("ディスク使用量の制限を超えました");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case EIO:
        return QStringLiteral("入出力エラーが発生しました");
    case ELOOP:
        return QStringLiteral("シンボリックリンクの階層が多すぎます");
    case ENAMETOOLONG:
        return QStringLiteral("名前が長すぎます");
    case EBUSY:
        return QStringLiteral("使用中です");
    case ETXTBSY:
        return QStringLiteral("実行中のファイルです");
    case EEXIST:
        return QStringLiteral("すでに存在します");
    case EXDEV:
        return QStringLiteral("別のファイルシステムをまたいでいます");
    // The limit of the process and that of the whole system read the same to the user.
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    case ENOMEM:
        return QStringLiteral("メモリが足りません");
    case EINVAL:
        return QStringLiteral("引数が無効です");
    case ECANCELED:
        return QStringLiteral("取り消されました");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("デバイスがありません");
    case ENOMEDIUM:
        return QStringLiteral("メディアがありません");
    case ESTALE:
        return QStringLiteral("ファイルハンドルが古くなっています");
    default:
        // Errors without a case keep their number, so they can still be looked up: ENOTEMPTY, 39
        // on Linux, shows as 39 with the C library's text, which comes in the locale's encoding.
        return QStringLiteral("システムエラー %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString Failure::message() const
{
    const QString why = error != 0 ? systemReason(error) : reason;
    // The three values go in with one `arg` call: chained calls would replace a "%2" or "%3" that
    // occurs in a file name.
    return QStringLiteral("%1に失敗しました。\n\nパス: %2\n理由: %3")
        .arg(operation, path.isEmpty() ? QStringLiteral("(なし)") : displayName(view(path)), why);
}

} // namespace ruv
