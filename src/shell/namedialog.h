// The small dialog that asks for a name (a new folder's, a file's new one). It stays open until
// the name is taken or the user cancels: a name the volume refuses is told, and can be mended.
// The volume is asked on a worker: meanwhile the dialog waits, and can still be cancelled.
#pragma once

#include "base/failure.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace ruv {

class NameDialog : public QDialog
{
    Q_OBJECT
public:
    // Tells a name's try how it went: what went wrong, or nothing.
    using Answer = std::function<void(std::optional<Failure>)>;
    // `use` tries a name and answers, later, on the event loop; what went wrong goes to
    // `report`. `name` is shown with its part before the last "." selected (all of it when there
    // is none); `folder`, the folder it is given in, above it.
    NameDialog(QWidget *parent, const QString &title, const QString &prompt, const QString &name,
        const QString &folder, std::function<void(const QByteArray &, Answer)> use,
        std::function<void(const Failure &)> report);

    QLineEdit *nameEdit() const { return m_edit; }

    void accept() override;

private:
    QLineEdit *m_edit;
    QPushButton *m_ok;
    std::function<void(const QByteArray &, Answer)> m_use;
    std::function<void(const Failure &)> m_report;
};

} // namespace ruv
