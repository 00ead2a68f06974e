/*
 * Shows a volume as a slider in tenths of a percent with a label that follows it; getOptions turns
 * the slider's value back into percent.
 */
#include "dialogs/EditVolumeDialog.h"

#include "ui_EditVolumeDialog.h"

#include "model/MediaTrackFragment.h"

namespace TW {

struct EditVolumeDialog::Impl
{
    EditVolumeDialog *owner = nullptr;
    Ui::EditVolumeDialog ui;
};

EditVolumeDialog::EditVolumeDialog(QWidget *parent, double volume) : QDialog(parent), d(std::make_unique<Impl>())
{
    d->owner = this;
    d->ui.setupUi(this);
    // Tenths of a percent, up to the most a fragment's volume may be.
    d->ui.volumeSlider->setMaximum(int(MediaTrackFragment::MaxVolume * 10));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(d->ui.volumeSlider, &QSlider::valueChanged, this, &EditVolumeDialog::onSliderChanged);
    connect(d->ui.buttonBox, &QDialogButtonBox::accepted, this, &EditVolumeDialog::Accept);
    connect(d->ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Example: 87.56 percent becomes 875, since int() drops the rest.
    d->ui.volumeSlider->setValue(int(volume * 10));
    // A start at the slider's own value sends no change.
    onSliderChanged(d->ui.volumeSlider->value());
}

EditVolumeDialog::~EditVolumeDialog() = default;

void EditVolumeDialog::onSliderChanged(int value)
{
    // One decimal place: 875 shows as "87.5%".
    d->ui.volumeLabel->setText(QStringLiteral("%1%").arg(value / 10.0, 1, 'f', 1, QLatin1Char(' ')));
}

void EditVolumeDialog::Accept() { accept(); }

// Dividing by 10 undoes the slider's scale: 875 gives 87.5.
EditVolumeOptions EditVolumeDialog::getOptions() const { return EditVolumeOptions(d->ui.volumeSlider->value() / 10.0); }

} // namespace TW
