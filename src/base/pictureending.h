#pragma once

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

} // namespace ruv
