#include "japanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace ruv {

bool installJapaneseTranslations(QTranslator &translator)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (!translator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace ruv
