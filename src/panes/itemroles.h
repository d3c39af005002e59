// The item data roles the pane's name models give beyond Qt's own.
#pragma once

#include <Qt>

namespace ruv {

// Whether a name's display text carries marks for bytes that are not text or characters that
// cannot be seen (see displayName), as a bool: the views set such a name apart.
constexpr int kMarkedNameRole = Qt::UserRole + 64;

// A file row's size and time for the list's columns, as a QStringList of two, once read; empty
// until then (asking starts the reading, on a worker, with the other rows asked for meanwhile).
constexpr int kColumnFactsRole = Qt::UserRole + 65;

// A row's mark from a compare of the two panes' folders, as an int (RowDifference).
constexpr int kDifferenceRole = Qt::UserRole + 66;

} // namespace ruv
