// Paths as native bytes. A directory path ends in "/" only at the root.
#pragma once

#include <QByteArray>

#include <string_view>

namespace ruv {

// The path of `name` inside `directory`: "/" + name at the root, directory + "/" + name elsewhere.
QByteArray joinDirectoryAndName(const QByteArray &directory, std::string_view name);

// The directory that holds `path`, or an empty array for "/" itself.
QByteArray parentDirectory(const QByteArray &path);

// The last part of a path (after the last "/").
std::string_view lastComponent(const QByteArray &path);

// Removes repeated and trailing "/" (not the root's), so paths compare by text.
QByteArray normalizedDirectory(const QByteArray &path);

// Whether `path` is `ancestor` or lies below it (by text, both normalized).
bool isSameOrBelow(const QByteArray &path, const QByteArray &ancestor);

// The process's current directory.
QByteArray currentDirectory();

} // namespace ruv
