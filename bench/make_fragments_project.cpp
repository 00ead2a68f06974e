// Writes a project of many short fragments taken from places all over one
// clip, each its own stretch (no two start at the same time): the clip
// opened as a user opens it (converted into the cache of the current home
// folder), then its one fragment replaced by COUNT fragments of one frame,
// laid end to end, their starts spread over the clip in a scrambled order
// (or, with a stride of 1, in the clip's own order).
//
// Usage: bench_make_fragments_project CLIP OUT.twp [count] [stride]
// Defaults: 5000 fragments, a stride of 7919 (raised to one prime to the
// count): fragment i starts at slot i * stride mod count of the clip.

#include "app/Application.h"
#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "model/Media.h"
#include "model/ProjectReader.h"

#include "bench_children.h"

#include "bench_open.h"

#include <QDomDocument>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <numeric>

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "CLIP OUT.twp [count] [stride]\n"
                                "Writes a project of COUNT (5000) one-frame fragments of the clip, each\n"
                                "from another place, spread over the whole clip: fragment i from slot\n"
                                "i * STRIDE (7919; 1: in the clip's order) mod COUNT.\n"))
        return 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CLIP OUT.twp [count] [stride]\n", argv[0]);
        return 2;
    }
    const QString clip = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    TW::MainController *controller = app.getMainController();
    controller->exec();
    TW::bench::openAndWait(controller, clip);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the clip did not open\n");
        return 1;
    }

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("tarnwell_project"));
    root.setAttribute(QStringLiteral("version"), 2);
    document.appendChild(root);
    root.appendChild(controller->getMedia()->toDomElement(document, QStringLiteral("media")));
    root.appendChild(TW::Singleton<TW::OptionsHolder>::instance()->toDomElement(document, QStringLiteral("options")));

    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement first = tracks.firstChildElement();
    const qint64 clipUnits =
        first.firstChildElement(QStringLiteral("end")).attribute(QStringLiteral("units")).toLongLong();
    constexpr qint64 Frame = 40000; // units of one frame at 25 frames a second
    if (first.isNull() || clipUnits < 2 * Frame) {
        std::fprintf(stderr, "the clip's project has no fragment to cut\n");
        return 1;
    }
    // Start i lies at slot (i * stride) mod count of count slots over the
    // clip: a stride prime to the count visits every slot once.
    qint64 stride = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7919;
    while (std::gcd(stride, qint64(count)) != 1)
        ++stride;
    const qint64 slot = (clipUnits - Frame) / count;
    for (int i = 0; i < count; ++i) {
        QDomElement fragment = first.cloneNode(true).toElement();
        const qint64 start = (qint64(i) * stride % count) * slot;
        fragment.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), start);
        fragment.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), start + Frame);
        fragment.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), i * Frame);
        tracks.appendChild(fragment);
    }
    tracks.removeChild(first);
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), qint64(count) * Frame);

    // Indented as the program saves, unless that is more than a project may
    // be: then without the white space between elements (200,000 fragments
    // take 71 MB indented, 66 MB without).
    QByteArray text = document.toByteArray(1);
    if (text.size() > TW::ProjectReader::MaxBytes)
        text = document.toByteArray(-1);
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    file.close();
    controller->release();
    TW::Util::release();
    std::printf("%s\n", argv[2]);
    return 0;
}
