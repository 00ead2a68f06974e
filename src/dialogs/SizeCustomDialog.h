#pragma once

#include <QDialog>
#include <QSize>

class QLineEdit;

namespace TW {

// Asks for a custom output frame size: a width and a height of 0 or more
// pixels, both required. A missing side, or one that a project could not
// hold, is refused with a tooltip at the field and the dialog stays open.
class SizeCustomDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SizeCustomDialog(QWidget *parent = nullptr);
    ~SizeCustomDialog() override;

    // The size entered; (-1, -1) unless OK succeeded.
    QSize getSize() const;

private slots:
    void okClicked();

private:
    void createUI();
    bool isInputCorrect();
    void createOutput();

    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    QSize m_size;
};

} // namespace TW
