#pragma once

#include <QByteArray>
#include <QString>

namespace TW {

// A file chosen to open that does not begin as a project of either form
// (the old text form's first line, or the XML form's root element as its
// very first text) is media for ffmpeg, unless it was plainly meant as a
// project: its name ends in ".twp" or ".xml", or it is XML whose root
// element, document type or entities are a project's or declare entities.
// Such a file is refused with what is wrong with it, and never handed to
// ffmpeg. Nothing here expands an entity or fetches anything: the check
// stops at the document type or at the first element.
namespace ProjectFileCheck {

// How much of the beginning of a file the check reads.
constexpr qint64 SniffBytes = 64 * 1024;

// What is wrong with a file meant as a project ("it is empty", "its root
// element is <x>, where a project's is <tarnwell_project>", ...), given its
// name and first bytes (whole: they are all of it); empty when the file is
// not meant as a project.
QString whyNotProject(const QString &fileName, const QByteArray &start, bool whole);

} // namespace ProjectFileCheck

} // namespace TW
