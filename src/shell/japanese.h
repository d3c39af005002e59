#pragma once

#include <QTranslator>

namespace ruv {

// Makes Qt's own texts (dialog buttons, context menus) Japanese, whatever the locale: the
// program's own texts are Japanese too. Returns false when Qt's translations are not installed.
bool installJapaneseTranslations(QTranslator &translator);

} // namespace ruv
