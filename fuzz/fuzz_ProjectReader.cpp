// Fuzzing target of the project reader: the text of a project of the XML
// form, read into a model and its options as opening a project does (media
// files are not loaded).
#include "FuzzSupport.h"

#include "core/OptionsHolder.h"
#include "model/Media.h"
#include "model/ProjectReader.h"

#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    TW::fuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    TW::Media media;
    TW::OptionsHolder options;
    QString error;
    const bool read = TW::ProjectReader::read(content, QStringLiteral("fuzz.twp"), media, options, error);
    // Every refusal says why; an accepted project has usable settings and
    // values.
    if (!read && error.isEmpty())
        __builtin_trap();
    if (read && (!options.rangeProblem().isEmpty() || !TW::ProjectReader::rangeProblem(media).isEmpty()))
        __builtin_trap();
    // What is accepted is written as the writer writes it and read back.
    if (read) {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("tarnwell_project"));
        root.setAttribute(QStringLiteral("version"), 2);
        document.appendChild(root);
        root.appendChild(media.toDomElement(document, QStringLiteral("media")));
        root.appendChild(options.toDomElement(document, QStringLiteral("options")));
        TW::Media again;
        TW::OptionsHolder againOptions;
        if (!TW::ProjectReader::read(document.toByteArray(1), QStringLiteral("again.twp"), again, againOptions, error))
            __builtin_trap();
    }
    return 0;
}
