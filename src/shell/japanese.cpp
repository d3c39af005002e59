/*
 * Sets up the application's language and font at start: Qt's own translations and a fallback font
 * family.
 */
#include "japanese.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>

namespace ruv {

bool installJapaneseTranslations(QTranslator &translator)
{
    // Comes first, so the default locale is Japanese even when no translation loads.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (!translator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Qt keeps only a pointer to the translator, so the caller's object must outlive its use.
    return QCoreApplication::installTranslator(&translator);
}

void chooseWindowFont()
{
    QFont font = QApplication::font();
    // The family Qt asks for when no platform theme gives one.
    if (font.family() != QLatin1String("Sans Serif"))
        return;
    // The first installed face wins; with neither, the font stays as it was.
    for (const char *face : {"Noto Sans CJK JP", "IPAPGothic"}) {
        const QString family = QString::fromLatin1(face);
        if (QFontDatabase::hasFamily(family)) {
            // Only the family changes: size and weight stay.
            font.setFamily(family);
            QApplication::setFont(font);
            return;
        }
    }
}

} // namespace ruv
