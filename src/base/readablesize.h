// Sizes as a person reads them, in the user's locale: "12.3 MB".
#pragma once

#include <QLocale>
#include <QString>

namespace ruv {

inline QString readableSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace ruv
