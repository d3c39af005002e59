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

} // namespace ruv
