#include "fileopening.h"

#include "base/exchangedfiles.h"
#include "base/filedescriptor.h"
#include "base/nativepath.h"
#include "base/pictureending.h"
#include "base/workerthreads.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

extern char **environ;

namespace ruv {

namespace {

bool endsWithAnyCase(std::string_view name, std::string_view ending)
{
    if (name.size() < ending.size())
        return false;
    const std::string_view last = name.substr(name.size() - ending.size());
    for (size_t i = 0; i < last.size(); ++i) {
        const char c = last[i] >= 'A' && last[i] <= 'Z' ? char(last[i] - 'A' + 'a') : last[i];
        if (c != ending[i])
            return false;
    }
    return true;
}

// Endings that the desktop hands to a program that runs them: its own launchers, Java, and
// what Wine takes for Windows.
bool hasProgramEnding(std::string_view name)
{
    for (const std::string_view ending :
        {".desktop", ".jar", ".exe", ".msi", ".com", ".bat", ".cmd", ".lnk", ".appimage"}) {
        if (endsWithAnyCase(name, ending))
            return true;
    }
    return false;
}

// What xdg-open's end says, as its exit codes mean it.
QString openFailureReason(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("ファイルが見つかりません");
    case 3:
        return QStringLiteral(
            "この種類のファイルを開くアプリケーションが見つかりません。"
            "デスクトップの設定で、この種類を開くアプリケーションを決めてください");
    case 4:
        return QStringLiteral("このファイルを開くアプリケーションを起動できませんでした");
    }
    return QStringLiteral(
        "デスクトップがこのファイルを開けませんでした（xdg-open の終了コード %1）")
        .arg(code);
}

} // namespace

std::variant<FileLook, Failure> lookAtFile(const QByteArray &path)
{
    const OpenedFile opened = openRegularFile(path);
    if (!opened.isOpen())
        return Failure {Operation::Open, path, opened.error,
            opened.notRegular ? QStringLiteral("通常のファイルではありません") : QString()};
    std::array<char, 16> start {};
    ssize_t got;
    do
        got = ::pread(opened.fd.get(), start.data(), start.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Failure {Operation::Open, path, errno, {}};
    const std::string_view bytes(start.data(), size_t(got));
    FileLook look;
    look.pictureFormat = pictureFormatOfContent(bytes);
    const bool executable = (opened.status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    look.isProgram = bytes.substr(0, 4)
            == "\x7F"
               "ELF"
        || bytes.substr(0, 2) == "MZ" || hasProgramEnding(lastComponent(path))
        || (executable && !look.pictureFormat && bytes.substr(0, 2) != "#!");
    return look;
}

std::optional<Failure> openWithDesktop(const QByteArray &path, std::chrono::milliseconds patience)
{
    const QByteArray uri = fileUri(path);
    char program[] = "xdg-open";
    char *argv[] = {program, const_cast<char *>(uri.constData()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: a Ctrl+C in ruv's terminal, or ruv's end, does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return Failure {Operation::Open, path, error,
            error == ENOENT ? QStringLiteral("ファイルを開くための xdg-open がありません"
                                             "（xdg-utils をインストールしてください）")
                            : QStringLiteral("xdg-open を起動できませんでした")};
    // xdg-open runs as long as the application it started, where the desktop has no launcher of
    // its own: it is waited for on a thread that ends with it, and heard here only for a while.
    struct Ending
    {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<int> status;
    };
    auto ending = std::make_shared<Ending>();
    runDetached([child, ending] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        const std::lock_guard lock(ending->mutex);
        ending->status = status;
        ending->ended.notify_all();
    });
    std::unique_lock lock(ending->mutex);
    if (!ending->ended.wait_for(lock, patience, [&] { return ending->status.has_value(); }))
        return std::nullopt; // still running: the application is open
    const int status = *ending->status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return Failure {Operation::Open, path, 0,
        openFailureReason(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))};
}

} // namespace ruv
