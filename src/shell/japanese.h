#pragma once

#include <QTranslator>

namespace ruv {

// Makes Qt's own texts (dialog buttons, context menus) Japanese, whatever the locale: the
// program's own texts are Japanese too. Returns false when Qt's translations are not installed.
bool installJapaneseTranslations(QTranslator &translator);

// Where no desktop and no settings tool chose the window's font, Qt asks fontconfig for "Sans
// Serif", which under a Japanese locale is IPA Gothic, whose Latin letters are monospaced and
// crowd the rows: the window takes a proportional Japanese face instead. A font the desktop or
// the user chose is kept. Call once the application exists.
void chooseWindowFont();

} // namespace ruv
