/*
 * Asks for a custom width and height and returns them as a size only after both pass a range
 * check. OK runs isInputCorrect, then createOutput stores the parsed values and accept() closes
 * the dialog. Cancel rejects without touching the stored size, so getSize still reports (-1, -1)
 * unless an earlier OK stored one.
 */
#include "dialogs/SizeCustomDialog.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <climits>

namespace TW {

SizeCustomDialog::SizeCustomDialog(QWidget *parent) : QDialog(parent), m_size(-1, -1)
{
    createUI();
    // Called after createUI so that the hint reflects the finished layout; from then on the dialog
    // cannot be resized.
    setFixedSize(sizeHint());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Custom size"));
}

SizeCustomDialog::~SizeCustomDialog() = default;

void SizeCustomDialog::createUI()
{
    auto *layout = new QVBoxLayout(this);

    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(tr("Width:"), this));
    m_width = new QLineEdit(this);
    m_width->setObjectName(QStringLiteral("width"));
    widthRow->addWidget(m_width);
    layout->addLayout(widthRow);

    auto *heightRow = new QHBoxLayout;
    heightRow->addWidget(new QLabel(tr("Height:"), this));
    m_height = new QLineEdit(this);
    m_height->setObjectName(QStringLiteral("height"));
    heightRow->addWidget(m_height);
    layout->addLayout(heightRow);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(tr("OK"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &SizeCustomDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The validators refuse letters and negative numbers as they are typed; the project's side
    // range is checked only on OK.
    m_width->setValidator(new QIntValidator(0, INT_MAX, m_width));
    m_height->setValidator(new QIntValidator(0, INT_MAX, m_height));
}

namespace {

// The sides a project holds for its output frame (the range its reader
// takes): a size outside it would be saved and then refused when the
// project is opened again. 0 leaves the side to the source.
constexpr int MinSide = 16;
constexpr int MaxSide = 16384;

// Example: 0, 16 and 16384 pass; 8 and 20000 fail.
bool projectHolds(int side) { return side == 0 || (side >= MinSide && side <= MaxSide); }

} // namespace

void SizeCustomDialog::okClicked()
{
    if (!isInputCorrect())
        return;
    createOutput();
    accept();
}

bool SizeCustomDialog::isInputCorrect()
{
    // Shows the message as a tooltip at the field's position, mapped from dialog to screen
    // coordinates, and returns false so each failed check can return it directly. Checks stop at
    // the first failure, and width is checked before height.
    const auto complain = [this](QLineEdit *field, const QString &text) {
        QToolTip::showText(mapToGlobal(field->pos()), text, this);
        return false;
    };
    if (m_width->text().isEmpty())
        return complain(m_width, tr("Please enter width."));
    if (m_height->text().isEmpty())
        return complain(m_height, tr("Please enter height."));
    if (!projectHolds(m_width->text().toInt(nullptr, 10)))
        return complain(m_width, tr("Please enter 0 or a width from %1 to %2.").arg(MinSide).arg(MaxSide));
    if (!projectHolds(m_height->text().toInt(nullptr, 10)))
        return complain(m_height, tr("Please enter 0 or a height from %1 to %2.").arg(MinSide).arg(MaxSide));
    return true;
}

void SizeCustomDialog::createOutput()
{
    // Both texts passed the range check just before, so each side is 0 or within the range the
    // project holds.
    m_size = QSize(m_width->text().toInt(nullptr, 10), m_height->text().toInt(nullptr, 10));
}

QSize SizeCustomDialog::getSize() const { return m_size; }

} // namespace TW
