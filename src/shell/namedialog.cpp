#include "namedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruv {

NameDialog::NameDialog(QWidget *parent, const QString &title, const QString &prompt,
    const QString &name, const QString &folder, std::function<void(const QByteArray &, Answer)> use,
    std::function<void(const Failure &)> report)
    : QDialog(parent)
    , m_edit(new QLineEdit(name, this))
    , m_use(std::move(use))
    , m_report(std::move(report))
{
    setObjectName(QStringLiteral("nameDialog"));
    setWindowTitle(title);
    // Where the name is given: a long path loses its middle, and its tooltip has all of it.
    auto *place = new QLabel(this);
    place->setObjectName(QStringLiteral("nameFolder"));
    place->setTextFormat(Qt::PlainText);
    const QString where = QStringLiteral("場所: %1").arg(folder);
    place->setText(
        fontMetrics().elidedText(where, Qt::ElideMiddle, fontMetrics().averageCharWidth() * 60));
    place->setToolTip(folder);
    place->setAccessibleName(where);
    auto *label = new QLabel(prompt, this);
    label->setBuddy(m_edit);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    m_edit->setAccessibleName(prompt);
    m_edit->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    // The name without its ending, as the user most often changes that part.
    const qsizetype dot = name.lastIndexOf(u'.');
    m_edit->setSelection(0, dot > 0 ? int(dot) : int(name.size()));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NameDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(place);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

void NameDialog::accept()
{
    if (!m_ok->isEnabled())
        return; // a try is on its way
    // While the volume answers, the name stays as it is; キャンセル and Escape still close.
    m_ok->setEnabled(false);
    m_edit->setReadOnly(true);
    m_use(m_edit->text().toUtf8(), [dialog = QPointer(this)](std::optional<Failure> failure) {
        if (!dialog)
            return; // closed meanwhile: what was done is told by the window
        dialog->m_ok->setEnabled(true);
        dialog->m_edit->setReadOnly(false);
        if (failure) {
            dialog->m_report(*failure);
            dialog->m_edit->setFocus();
            return;
        }
        dialog->QDialog::accept();
    });
}

} // namespace ruv
