/*
 * Shows the file being opened: a text with its name and the current step, a progress bar that is
 * busy or counts from 0 to 1000, a Cancel button, and a bold answer that a single-shot timer
 * clears. begin resets and shows the bar, and setStep moves it on. setCancellable and
 * setNotCancellable switch Cancel between shown, hidden and disabled with a reason. Cancel and
 * Escape both emit cancelRequested, and end hands an answer that is still showing on through
 * answerLeft.
 */
#include "ui/OpeningBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace TW {

namespace {
// How long an answer from tell stays before the timer clears it.
constexpr int AnswerMilliseconds = 6000;
} // namespace

OpeningBar::OpeningBar(QWidget *parent)
    : QWidget(parent), m_text(new QLabel(this)), m_progress(new QProgressBar(this)), m_answer(new QLabel(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)), m_answerTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("openingBar"));
    m_text->setObjectName(QStringLiteral("openingText"));
    m_answer->setObjectName(QStringLiteral("openingAnswer"));
    m_cancel->setObjectName(QStringLiteral("openingCancel"));
    m_progress->setObjectName(QStringLiteral("openingProgress"));
    m_progress->setFixedHeight(15);
    m_progress->setMinimumWidth(120);
    m_progress->setMaximumWidth(240);
    m_progress->setTextVisible(false);
    QFont bold = m_answer->font();
    bold.setBold(true);
    m_answer->setFont(bold);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel);
    layout->addWidget(m_answer, 1);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, m_answer, &QLabel::clear);
    connect(m_cancel, &QPushButton::clicked, this, &OpeningBar::cancelRequested);
    // Escape gives the open up too while the bar shows, or says why it
    // cannot be given up any more.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    escape->setObjectName(QStringLiteral("openingEscape"));
    connect(escape, &QShortcut::activated, this, [this] {
        // With Cancel hidden, Escape does nothing; with Cancel disabled, it repeats the reason
        // through tell.
        if (m_cancel->isHidden())
            return;
        if (m_cancel->isEnabled())
            emit cancelRequested();
        else
            tell(m_notCancellable);
    });
    // The bar stays hidden until begin.
    hide();
}

void OpeningBar::begin(const QString &path)
{
    m_name = QFileInfo(path).fileName();
    m_answer->clear();
    // The progress is busy until the first step gives a figure.
    setStep(tr("reading"), -1);
    setCancellable(true);
    show();
}

void OpeningBar::setStep(const QString &step, int permille)
{
    m_text->setText(tr("Opening \"%1\": %2").arg(m_name, step));
    if (permille < 0) {
        // A range of 0 to 0 makes the progress bar show busy with no figure.
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
        // Out-of-range values are clamped, so 1200 shows full and -1 is never reached here.
        m_progress->setValue(qBound(0, permille, 1000));
    }
}

void OpeningBar::setCancellable(bool cancellable)
{
    // Clearing the reason and enabling the button undoes setNotCancellable; with false, Cancel
    // hides and Escape does nothing.
    m_notCancellable.clear();
    m_cancel->setEnabled(true);
    m_cancel->setToolTip(tr("Stop opening this file; the open project stays (Esc)"));
    m_cancel->setVisible(cancellable);
}

void OpeningBar::setNotCancellable(const QString &why)
{
    m_notCancellable = why;
    m_cancel->setEnabled(false);
    m_cancel->setToolTip(why);
    m_cancel->setVisible(true);
}

void OpeningBar::tell(const QString &text)
{
    m_answer->setText(text);
    m_answerTimer->start(AnswerMilliseconds);
}

void OpeningBar::end()
{
    // Only an answer whose timer still runs is handed on; one already cleared by the timeout is
    // not.
    const QString left = m_answerTimer->isActive() ? m_answer->text() : QString();
    m_answerTimer->stop();
    m_answer->clear();
    hide();
    if (!left.isEmpty())
        emit answerLeft(left);
}

QString OpeningBar::text() const { return m_text->text(); }

QString OpeningBar::fileName() const { return m_name; }

QString OpeningBar::answer() const { return m_answer->text(); }

// True only while Cancel is both shown and enabled.
bool OpeningBar::isCancellable() const { return !m_cancel->isHidden() && m_cancel->isEnabled(); }

} // namespace TW
