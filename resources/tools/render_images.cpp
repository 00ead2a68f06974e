// Draws SVG images as PNGs at their own size, each into OUT_DIR under its
// base name (open-U.svg becomes OUT_DIR/open-U.png). The build makes the
// images that style sheets load with it: a PNG is read in a fraction of
// the time it takes to draw its SVG (and the text in it) when the window
// is made. Usage: render_images OUT_DIR IN.svg...
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char *argv[])
{
    // No display is needed: the image plugins work on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: render_images OUT_DIR IN.svg...\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "render_images: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    for (int i = 2; i < args.size(); ++i) {
        // Read as the program reads an image it is given by name: at the
        // size the SVG gives itself.
        QImageReader reader(args.at(i));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "render_images: %s: %s\n", qPrintable(args.at(i)), qPrintable(reader.errorString()));
            return 1;
        }
        const QString target = out.filePath(QFileInfo(args.at(i)).completeBaseName() + QStringLiteral(".png"));
        const QString part = target + QStringLiteral(".part");
        bool written = image.save(part, "PNG");
        if (written) {
            QFile::remove(target);
            written = QFile::rename(part, target);
        }
        if (!written) {
            std::fprintf(stderr, "render_images: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
