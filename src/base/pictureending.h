#pragma once

#include <algorithm>
#include <string_view>

namespace ruv {

// Whether a name ends like a picture the preview shows: its last three characters are exactly
// "ico", "jpg", "gif" or "bmp". Letter case counts and the dot is not looked at, so "PHOTO.BMP"
// and "y.jpeg" do not, while "xbmp" and "gif" do.
constexpr bool hasPictureEnding(std::string_view name)
{
    if (name.size() < 3)
        return false;
    const std::string_view ending = name.substr(name.size() - 3);
    return ending == "ico" || ending == "jpg" || ending == "gif" || ending == "bmp";
}

// The image format a name's picture ending stands for, or null when it has none.
constexpr const char *pictureFormatFor(std::string_view name)
{
    if (!hasPictureEnding(name))
        return nullptr;
    const std::string_view ending = name.substr(name.size() - 3);
    return ending == "jpg" ? "jpeg" : ending == "ico" ? "ico" : ending == "gif" ? "gif" : "bmp";
}

// The same for an ending in any letter case, as a camera names its pictures (IMG_0001.JPG).
inline const char *pictureFormatForAnyCase(std::string_view name)
{
    char ending[3] = {};
    const std::string_view last = name.substr(name.size() - std::min<size_t>(name.size(), 3));
    for (size_t i = 0; i < last.size(); ++i)
        ending[i] = last[i] >= 'A' && last[i] <= 'Z' ? char(last[i] - 'A' + 'a') : last[i];
    return pictureFormatFor(std::string_view(ending, last.size()));
}

// The image format a file's first bytes say it holds, of those the preview draws, or null:
// whatever its name, as a camera's IMG_0001.JPG or a picture saved without an ending.
constexpr const char *pictureFormatOfContent(std::string_view start)
{
    if (start.substr(0, 3) == "\xFF\xD8\xFF")
        return "jpeg";
    if (start.substr(0, 6) == "GIF87a" || start.substr(0, 6) == "GIF89a")
        return "gif";
    if (start.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return "png";
    // An icon directory: reserved 0, type 1, and at least one picture.
    if (start.size() >= 6 && start.substr(0, 4) == std::string_view("\0\0\1\0", 4)
        && (start[4] != 0 || start[5] != 0))
        return "ico";
    // BM, then a file size and two reserved words, which are 0.
    if (start.size() >= 14 && start.substr(0, 2) == "BM"
        && start.substr(6, 4) == std::string_view("\0\0\0\0", 4))
        return "bmp";
    return nullptr;
}

} // namespace ruv
