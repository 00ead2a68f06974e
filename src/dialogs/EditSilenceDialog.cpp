/*
 * Asks for an amount of silence in seconds and where to put it. OK accepts only when the text
 * passes the validator (0 to 9999, at most two decimals); getLength and getPosition are read
 * afterwards.
 */
#include "dialogs/EditSilenceDialog.h"

#include "ui_EditSilenceDialog.h"

#include <QDoubleValidator>
#include <QPushButton>

namespace TW {

struct EditSilenceDialog::Impl
{
    EditSilenceDialog *owner = nullptr;
    Ui::EditSilenceDialog ui;
    QDoubleValidator *validator = nullptr;

    bool lengthValid() const
    {
        QString text = ui.amountSilenceLineEdit->text();
        if (text.isEmpty())
            return false;
        int position = 0;
        // Text that is only Intermediate, such as one still being typed, keeps the dialog open.
        return validator->validate(text, position) == QValidator::Acceptable;
    }
};

EditSilenceDialog::EditSilenceDialog(QWidget *parent) : QDialog(parent), d(std::make_unique<Impl>())
{
    d->owner = this;
    d->ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    d->ui.beginningRadioButton->setChecked(true);
    d->validator = new QDoubleValidator(0.0, 9999.0, 2, this);
    d->ui.amountSilenceLineEdit->setValidator(d->validator);
    connect(d->ui.buttonBox, &QDialogButtonBox::accepted, this, &EditSilenceDialog::Accept);
    connect(d->ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

EditSilenceDialog::~EditSilenceDialog() = default;

void EditSilenceDialog::Accept()
{
    if (d->lengthValid())
        accept();
}

float EditSilenceDialog::getLength() const
{
    const QString text = d->ui.amountSilenceLineEdit->text();
    bool ok = false;
    // The validator's locale is tried first and then the C locale, so both "1,5" in a comma locale
    // and "1.5" read; text neither can parse gives 0.
    double seconds = d->validator->locale().toDouble(text, &ok);
    if (!ok)
        seconds = QLocale::c().toDouble(text, &ok);
    return ok ? float(seconds) : 0.0f;
}

// Codes: 0 for the beginning, 2 for the current position and 1 for the remaining choice.
int EditSilenceDialog::getPosition() const
{
    if (d->ui.beginningRadioButton->isChecked())
        return 0;
    if (d->ui.currentRadioButton->isChecked())
        return 2;
    return 1;
}

} // namespace TW
