#pragma once

// What the tests of opening paths into the project share: a stand-in user
// answering the input controller's interaction hooks, a clip, and (for the
// tests of projects) one real import of it whose converted file and saved
// project the tests reuse.

#include "FakeProgress.h"

#include "core/AudioTrackInfo.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

using TW::InputController;
using TW::Media;
using TW::OptionsHolder;
using TW::Singleton;
using TW::test::readFile;
using TW::test::TestMedia;
using TW::test::writeFile;

// What the hooks were asked and what they answer.
struct User
{
    int chooseAnswer = 0;
    QList<QVector<TW::AudioTrackInfo>> chooseCalls;
    QStringList missingAsked;
    QStringList missingAnswers; // taken in order; empty answer once used up
    QList<QPair<QString, QString>> boxes;
    QList<QPair<QString, QString>> warnings; // also in boxes
    int dialogsMade = 0;
    QStringList dialogMessages;
    bool dialogVisibleAfterwards = false;
    std::function<void(FakeProgress *)> onProgressShown;
};

inline OptionsHolder &projectOptions() { return *Singleton<OptionsHolder>::instance(); }

// The XML project form as the project writer lays it out.
inline QByteArray projectXml(const Media &media, const OptionsHolder &options, const QString &version = "2")
{
    QDomDocument document;
    QDomElement root = document.createElement("tarnwell_project");
    root.setAttribute("version", version);
    document.appendChild(root);
    root.appendChild(media.toDomElement(document, "media"));
    root.appendChild(options.toDomElement(document, "options"));
    return document.toByteArray(1);
}

inline bool allTracksLoaded(const Media &media)
{
    for (const auto &fragment : media.getTrackFragments()) {
        if (!fragment->track || !fragment->track->isLoaded())
            return false;
    }
    return true;
}

class InputControllerFixture : public QObject
{
protected:
    QTemporaryDir m_dir;
    User m_user;
    QString m_clip;          // a video with one stereo track
    QString m_clipProject;   // a saved project over m_clip (when imported)
    QString m_clipConverted; // its converted file in the cache (when imported)

    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QString cacheFolder() { return TW::Options::instance()->getPath(TW::CacheFolder); }

    // Installs the stand-in user and makes the clip; with importClip, also
    // imports it and saves a project over it.
    void setUpFixture(bool importClip)
    {
        TW::test::isolateHome();
        QVERIFY(m_dir.isValid());
        installFakeUser(&m_user);
        m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 1.0);
        QVERIFY(!m_clip.isEmpty());
        if (!importClip)
            return;

        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(m_clip, media, &error), qPrintable(error));
        QCOMPARE(media->getTrackFragments().size(), 1);
        m_clipConverted = media->getTrackFragments().first()->track->getName();
        QVERIFY(QFile::exists(m_clipConverted));
        m_clipProject = writeFile(path("clip.twp"), projectXml(*media, projectOptions()));
        QVERIFY(!m_clipProject.isEmpty());
    }

    // Before each test: a user who has answered nothing yet, default
    // project settings.
    void resetUser()
    {
        m_user = User();
        projectOptions().reset();
    }

    // Opens a path the way opening a file does.
    static bool open(const QString &file, QSharedPointer<Media> media, QString *error = nullptr,
                     bool projectsOnly = false, bool checkMedia = true)
    {
        InputController controller(file, media);
        const bool loaded = controller.exec(nullptr, projectsOnly, checkMedia);
        if (error)
            *error = controller.errorString();
        return loaded;
    }

    // The clip's project with its track naming another converted file and
    // source.
    QByteArray projectOver(const QString &converted, const QString &source) const
    {
        QByteArray xml = readFile(m_clipProject);
        xml.replace(QDir::toNativeSeparators(m_clipConverted).toUtf8(), converted.toUtf8());
        xml.replace(QDir::toNativeSeparators(m_clip).toUtf8(), source.toUtf8());
        return xml;
    }

private:
    static void installFakeUser(User *user)
    {
        InputController::Interaction hooks;
        hooks.chooseAudioTrack = [user](const QVector<TW::AudioTrackInfo> &tracks) {
            user->chooseCalls << tracks;
            return user->chooseAnswer;
        };
        hooks.makeProgressDialog = [user]() -> QDialog * {
            ++user->dialogsMade;
            auto *dialog = new FakeProgress;
            dialog->onShow = user->onProgressShown;
            dialog->onGone = [user](FakeProgress *gone) {
                user->dialogMessages = gone->messages;
                user->dialogVisibleAfterwards = gone->isVisible();
            };
            return dialog;
        };
        hooks.findMissingFile = [user](const QString &missing) {
            user->missingAsked << missing;
            return user->missingAnswers.isEmpty() ? QString() : user->missingAnswers.takeFirst();
        };
        hooks.inform = [user](const QString &title, const QString &text) { user->boxes << qMakePair(title, text); };
        hooks.warn = [user](const QString &title, const QString &text) {
            user->boxes << qMakePair(title, text);
            user->warnings << qMakePair(title, text);
        };
        InputController::setInteraction(hooks);
    }
};
