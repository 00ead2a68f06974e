#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace TW {

// Shown while a project opens: what is opened, how far it has come, a
// Cancel button while the open can still be given up, and the answer to
// whatever the user asked for meanwhile that has to wait for the open.
class OpeningBar : public QWidget
{
    Q_OBJECT

public:
    explicit OpeningBar(QWidget *parent = nullptr);

    // Shows the bar for the file at path, with a busy progress and Cancel.
    void begin(const QString &path);
    // The step under way and how far the open has come (0 to 1000; below
    // 0: busy, no figure).
    void setStep(const QString &step, int permille);
    void setCancellable(bool cancellable);
    // Past the point where the open can be given up: Cancel shows disabled,
    // and why is its tooltip and the answer to Escape.
    void setNotCancellable(const QString &why);
    // Shows why something the user asked for waits; it stays a few seconds,
    // longer than the progress moves.
    void tell(const QString &text);
    // Hides the bar; an answer still showing is handed on (answerLeft).
    void end();

    QString text() const;
    // The name of the file being opened (or opened last).
    QString fileName() const;
    QString answer() const;
    bool isCancellable() const;

signals:
    void cancelRequested();
    // The bar ended while it showed an answer (one given as the open
    // ended, say): whoever shows the window's messages says it on.
    void answerLeft(const QString &text);

private:
    QLabel *m_text;
    QProgressBar *m_progress;
    QLabel *m_answer;
    QPushButton *m_cancel;
    QTimer *m_answerTimer;
    QString m_name;
    // Why Cancel is disabled; empty while it is offered.
    QString m_notCancellable;
};

} // namespace TW
