/*
 * Builds the Japanese text a user reads when an operation fails. A Failure carries the operation,
 * the path with its role, an errno value and, where the code knows better, a reason of its own.
 * Its message() joins these through the lookups here: names for the operation and the role, a
 * sentence for the errno value and, for some values, advice on what to do next. An errno value of
 * 0 means that the reason stands alone.
 */
#include "failure.h"

#include "filename.h"

#include <cerrno>
#include <cstring>

namespace ruv {

QString operationName(Operation operation)
{
    // There is no default, so that a compiler can warn when an operation is added without a name;
    // the empty text at the end only serves a value outside the enumeration.
    switch (operation) {
    case Operation::Copy:
        return QStringLiteral("ファイルのコピー");
    case Operation::CancelCopy:
        return QStringLiteral("コピーの取り消し");
    case Operation::Delete:
        return QStringLiteral("ファイルの削除");
    case Operation::Preview:
        return QStringLiteral("画像の表示");
    case Operation::ReadDirectory:
        return QStringLiteral("ディレクトリの読み込み");
    case Operation::OpenFolder:
        return QStringLiteral("フォルダーを開く");
    case Operation::MakeFolder:
        return QStringLiteral("フォルダーの作成");
    case Operation::Rename:
        return QStringLiteral("名前の変更");
    case Operation::Undo:
        return QStringLiteral("元に戻す操作");
    case Operation::Move:
        return QStringLiteral("ファイルの移動");
    case Operation::Compare:
        return QStringLiteral("フォルダーの比較");
    case Operation::Synchronise:
        return QStringLiteral("フォルダーの同期");
    case Operation::Open:
        return QStringLiteral("ファイルを開く操作");
    case Operation::Paste:
        return QStringLiteral("ファイルの受け取り");
    }
    return {};
}

QString pathRoleName(PathRole role)
{
    // The role picks the label before the path in the message, so that a failed copy tells which
    // of its two ends was at fault.
    switch (role) {
    case PathRole::Path:
        return QStringLiteral("パス");
    case PathRole::Source:
        return QStringLiteral("コピー元");
    case PathRole::Target:
        return QStringLiteral("コピー先");
    }
    return {};
}

Failure directoryFailure(Operation operation, const QByteArray &path, int error, PathRole role)
{
    // ESTALE stands here for a folder that was replaced after it was listed. Any other value
    // passes through unchanged, with an empty reason, and message() then words it from the errno
    // value.
    if (error != ESTALE)
        return {operation, path, error, {}, role};
    // The error is set to 0 on purpose: with ESTALE kept, message() would add the system's words
    // about a stale file handle in brackets after this explanation.
    return {operation, path, 0,
        QStringLiteral("一覧を読んだ後で、このパスのフォルダーが別のフォルダーに置き換えられた"
                       "（名前の変更、またはリンクへの置き換え）ため、何もしませんでした。"
                       "一覧を確かめてから、もう一度操作してください"),
        role};
}

QString systemReason(int error)
{
    // Values that mean the same to a user share a sentence, such as EMFILE, the limit of the
    // process, and ENFILE, that of the whole system.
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
    // What network volumes (sshfs, NFS, SMB) say when their server goes away.
    case ENOTCONN:
        return QStringLiteral("ボリュームへの接続が切れています");
    case ECONNABORTED:
        return QStringLiteral("接続が中断されました");
    case ECONNRESET:
        return QStringLiteral("接続がリセットされました");
    case EBADMSG:
        return QStringLiteral("サーバーから不正な応答を受け取りました");
    case ETIMEDOUT:
        return QStringLiteral("接続がタイムアウトしました");
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return QStringLiteral("サーバーに接続できません");
    default:
        // A value without a sentence of its own still shows its number, which can be looked up
        // whatever language strerror answers in.
        return QStringLiteral("システムエラー %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

namespace {

QString hint(int error)
{
    // Advice is given only where the user can do something about the error. For other values, 0
    // included, the result is empty and message() leaves the whole hint out.
    switch (error) {
    case ENOENT:
        return QStringLiteral("ファイルが移動または削除されたかもしれません。"
                              "一覧でもう一度選んでください。");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("空き領域を増やしてから、もう一度お試しください。");
    case EACCES:
    case EPERM:
        return QStringLiteral("この操作をする権限がありません。所有者に権限を確かめるか、"
                              "別の場所を選んでください。");
    case EROFS:
        return QStringLiteral("書き込みのできる場所を選んでください。");
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case EBADMSG:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return QStringLiteral("ネットワーク上のボリュームとの接続が失われました。"
                              "サーバーが動いているか確かめ、ボリュームをマウントし直してから、"
                              "もう一度お試しください。");
    default:
        return {};
    }
}

} // namespace

QString Failure::message() const
{
    // Three cases: no reason gives the system's sentence; a reason with an error gives both, the
    // system's in brackets; a reason with error 0 gives the reason alone. With neither, the text
    // is that of system error 0.
    const QString why = reason.isEmpty() ? systemReason(error)
        : error != 0 ? QStringLiteral("%1（%2）").arg(reason, systemReason(error))
                     : reason;
    // All four texts go in by one call of arg(), which replaces the markers in a single pass. In a
    // chain of calls, a file named "%4" would have its name replaced by the reason.
    QString text
        = QStringLiteral("%1に失敗しました。\n\n%2: %3\n理由: %4")
              .arg(operationName(operation), pathRoleName(pathRole),
                  path.isEmpty() ? QStringLiteral("(なし)") : displayName(view(path)), why);
    // What was completed goes right under the reason, before the hint, which a blank line sets
    // apart.
    if (!completed.isEmpty())
        text += u'\n' + completed;
    // The hint follows the errno value even when the failure has a reason of its own.
    if (const QString what = hint(error); !what.isEmpty())
        text += QStringLiteral("\n\nヒント: ") + what;
    return text;
}

} // namespace ruv
