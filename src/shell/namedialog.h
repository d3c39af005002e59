// The small dialog that asks for a name (a new folder's, a file's new one). It stays open until
// the name is taken or the user cancels: a name the volume refuses is told, and can be mended.
#pragma once

#include "base/failure.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;

namespace ruv {

class NameDialog : public QDialog
{
    Q_OBJECT
public:
    // `use` tries a name and returns what went wrong, which goes to `report`. `name` is shown
    // with its part before the last "." selected (all of it when there is none).
    NameDialog(QWidget *parent, const QString &title, const QString &prompt, const QString &name,
        std::function<std::optional<Failure>(const QByteArray &)> use,
        std::function<void(const Failure &)> report);

    QLineEdit *nameEdit() const { return m_edit; }

    void accept() override;

private:
    QLineEdit *m_edit;
    std::function<std::optional<Failure>(const QByteArray &)> m_use;
    std::function<void(const Failure &)> m_report;
};

} // namespace ruv
