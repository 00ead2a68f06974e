#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <functional>

// Stands in for the progress dialog of an import: records what it is told
// and can cancel the import the way a user does. When it goes, it hands
// what it was told to whoever asked (onGone).
class FakeProgress : public QDialog
{
    Q_OBJECT

public:
    QStringList messages;
    QList<int> values;
    std::function<void(FakeProgress *)> onShow;
    std::function<void(FakeProgress *)> onGone;

    ~FakeProgress() override
    {
        if (onGone)
            onGone(this);
    }

public slots:
    void setMessage(const QString &message) { messages << message; }
    void setProgress(int percent) { values << percent; }

signals:
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        if (onShow)
            QTimer::singleShot(0, this, [this] { onShow(this); });
    }
};
