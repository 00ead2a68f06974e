#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace TW {

// The status bar's progress service: a bar and a label that show while a
// long operation runs. Any thread may report: the range and value are kept
// under a lock and reach the widgets only through signals (queued to the
// bar, automatic to the label). So that long work on the graphical thread
// still repaints the bar, a report may process the calling thread's pending
// events (user input excluded), but only once 100 ms have passed since the
// last such processing ended (processing them at every step made opening
// 10,000 loops take 17 s more):
// - a new value (++ and updateProgress(int)) processes them then, and
//   otherwise nothing;
// - a start, a new range or text, and a stop process them then, and
//   otherwise deliver only the events already posted to the bar, label and
//   status bar that live on the calling thread, so the change shows while
//   the rest of the program's pending work waits for the event loop;
// - setWidgets processes nothing.
// One per process through Singleton<ProgressMonitor>; reporters in any
// layer may use it.
class ProgressMonitor : public QObject
{
    Q_OBJECT

public:
    ProgressMonitor();
    ~ProgressMonitor() override;

    // Adds one to the value (from any thread).
    void operator++();

    // The stored numbers, read under the lock.
    int minimum() const;
    int maximum() const;
    int value() const;

public slots:
    // The bar, the label and the status bar holding them. Any of them may
    // be null; the previous ones are let go.
    void setWidgets(QProgressBar *progressBar, QLabel *statusLabel, QStatusBar *container);
    void startProgress(int minValue, int maxValue, int curValue, const QString &message);
    void updateProgress(int curValue);
    void updateProgress(int deltaMinValue, int deltaMaxValue, int deltaCurValue);
    void updateProgress(const QString &message);
    void stopProgress();

signals:
    void newRange(int min, int max);
    void newValue(int val);
    void reset();
    void setStatusText(const QString &txt);
    void requestShow();
    void requestHide();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TW
