#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace TW {

// What holds a text far longer than any a project holds, found without
// parsing the project (a parser takes seconds over a name of 60 MB): the
// tag that opens just before the stretch and, within it, the attribute or
// the text the stretch is made of, named in the words the other messages
// of a read use ("the bookmark's name", "the section 3's file", "the
// setting export_temp_dir_path"), else by the element's tag.
namespace LongText {

struct Holder
{
    // Who holds it, as a message names it: "the loop's name", "the text
    // inside <markers>", "the attribute "x" of <thing>".
    QString who;
    // The line it begins on, from 1.
    qint64 line = 1;
    // Its own length in bytes, quotes and tags left out.
    qint64 bytes = 0;
};

// The holder of the longest part of the bytes from .. to of a project's
// text, where from follows a "<" (or is the text's start) and to is the
// next "<" (or the text's end). Its line and, for a fragment's values, the
// fragment's number are counted on the bytes before it: linear, but no
// parse. Once stop is set the count ends where it is.
Holder holderOf(const QByteArray &content, qsizetype from, qsizetype to, const std::atomic<bool> *stop = nullptr);

} // namespace LongText

} // namespace TW
