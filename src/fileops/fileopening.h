// What Enter does with a file: a picture shows in the preview box; any other file opens in the
// desktop's application for its type; a program is never started.
#pragma once

#include "base/failure.h"

#include <QByteArray>

#include <chrono>
#include <optional>
#include <variant>

namespace ruv {

struct FileLook
{
    // The picture its first bytes hold, of those the preview draws; null for any other file.
    const char *pictureFormat = nullptr;
    // It runs rather than is read: a Linux or Windows program, a launcher, a file the user may
    // execute that is no script. Opening one would start it.
    bool isProgram = false;
};

// Reads the first bytes of the regular file at `path`.
std::variant<FileLook, Failure> lookAtFile(const QByteArray &path);

// Asks the desktop to open the file at `path` with its application for the file's type
// (`xdg-open` with its URI, which also goes through the portal inside a sandbox), and waits up
// to `patience` for it to say that it cannot: no application for the type, none that starts.
// The application, once started, belongs to the desktop: ruv's end does not end it.
std::optional<Failure> openWithDesktop(
    const QByteArray &path, std::chrono::milliseconds patience = std::chrono::seconds(5));

} // namespace ruv
