/*
 * Lays out a prompt, one line edit and two buttons, and lets OK close the dialog only once the
 * callback has taken the typed name. Cancel goes to reject() and never tries the name.
 */
#include "namedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruv {

NameDialog::NameDialog(QWidget *parent, const QString &title, const QString &prompt,
    const QString &name, std::function<std::optional<Failure>(const QByteArray &)> use,
    std::function<void(const Failure &)> report)
    : QDialog(parent)
    , m_edit(new QLineEdit(name, this))
    , m_use(std::move(use))
    , m_report(std::move(report))
{
    setObjectName(QStringLiteral("nameDialog"));
    setWindowTitle(title);
    auto *label = new QLabel(prompt, this);
    label->setBuddy(m_edit);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    m_edit->setAccessibleName(prompt);
    m_edit->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    // The name without its ending, as the user most often changes that part.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 does not count as the start of an ending: "photo.jpg" gets its first 5
    // characters selected, while ".bashrc" and "README" are selected whole.
    m_edit->setSelection(0, dot > 0 ? int(dot) : int(name.size()));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NameDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

void NameDialog::accept()
{
    // The name is tried while the dialog is still open, so after a failure the typed text is there
    // to be mended. It goes over as typed, in UTF-8: an empty name reaches the callback too.
    if (const std::optional<Failure> failure = m_use(m_edit->text().toUtf8())) {
        m_report(*failure);
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace ruv
