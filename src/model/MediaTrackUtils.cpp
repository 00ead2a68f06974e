/*
 * Trims, splits and cuts one fragment by moving its start, end and timeline positions; all
 * arithmetic is in the fragment's own units. Methods named as copies, and cutInternalFragment,
 * clone first and leave the argument untouched, while the others change the shared fragment
 * itself, so every holder of that pointer sees the edit. The copy variants run the in-place trims
 * on the clone, so they inherit the same checks.
 */
#include "model/MediaTrackUtils.h"

#include "model/MediaTrackFragment.h"

#include <QtGlobal>

namespace TW {

namespace {

using FragmentPtr = MediaTrackUtils::FragmentPtr;

// Length in units, end minus start; the trims check their offsets against this.
qint64 duration(const FragmentPtr &fragment) { return (fragment->endPosition - fragment->startPosition).unitCount; }

// The clone comes from the fragment's own clone(), and the new shared pointer owns it.
FragmentPtr cloneOf(const FragmentPtr &fragment) { return FragmentPtr(fragment->clone()); }

// The trims' precondition is the callers' to keep; breaking it is a
// programming error, stopped in every build rather than leaving a fragment
// that ends before it starts.
void require(bool condition, const char *where, const char *what)
{
    if (!condition)
        qFatal("ASSERT failure in %s: \"%s\", file %s", where, what, "src/model/MediaTrackUtils.cpp");
}

} // namespace

std::pair<FragmentPtr, FragmentPtr> MediaTrackUtils::cutInternalFragment(FragmentPtr fragment, long long offset,
                                                                         long long length)
{
    // Both clones come from the untouched original, so the argument keeps its full range.
    FragmentPtr head = cloneOf(fragment);
    FragmentPtr tail = cloneOf(fragment);
    // E.g. start 100, end 500, offset 50, length 100: head 100..150, tail 250..500, and the tail's
    // timeline position grows by 150.
    head->endPosition = head->startPosition + offset;
    tail->startPosition = tail->startPosition + offset + length;
    tail->timelinePosition = tail->timelinePosition + offset + length;
    return {head, tail};
}

// The clone is taken before the fragment's end moves, so the tail keeps the original end;
// reversing the order would make the tail end at the split point.
FragmentPtr MediaTrackUtils::splitTrackNoCopy(FragmentPtr fragment, long long offset)
{
    FragmentPtr tail = cloneOf(fragment);
    tail->startPosition = tail->startPosition + offset;
    fragment->endPosition = fragment->startPosition + offset;
    return tail;
}

void MediaTrackUtils::clipTrackAtStart(FragmentPtr fragment, long long startOffset)
{
    // An offset equal to the duration leaves an empty fragment (start equals end); anything larger
    // stops the program.
    require(startOffset <= duration(fragment), "clipTrackAtStart",
            "startOffset <= mediaTrack->getDuration().unitCount");
    fragment->startPosition = fragment->startPosition + startOffset;
}

void MediaTrackUtils::clipTrackAtEnd(FragmentPtr fragment, long long endOffset)
{
    // E.g. start 100, end 500: an end offset of 400 leaves 100..100, and 401 is fatal.
    require(endOffset <= duration(fragment), "clipTrackAtEnd", "endOffset <= mediaTrack->getDuration().unitCount");
    fragment->endPosition = fragment->endPosition - endOffset;
}

void MediaTrackUtils::clipMediaTrack(FragmentPtr fragment, long long startOffset, long long endOffset)
{
    // Nothing checks the offsets here, so too large a pair can leave the end before the start.
    fragment->startPosition = fragment->startPosition + startOffset;
    fragment->endPosition = fragment->endPosition - endOffset;
}

FragmentPtr MediaTrackUtils::getClippedAtStartCopy(FragmentPtr fragment, long long startOffset)
{
    // If the offset is out of range the fatal check fires while trimming the copy, before anything
    // is returned.
    FragmentPtr copy = cloneOf(fragment);
    clipTrackAtStart(copy, startOffset);
    return copy;
}

FragmentPtr MediaTrackUtils::getClippedAtEndCopy(FragmentPtr fragment, long long endOffset)
{
    FragmentPtr copy = cloneOf(fragment);
    clipTrackAtEnd(copy, endOffset);
    return copy;
}

FragmentPtr MediaTrackUtils::clipMediaTrackCopy(FragmentPtr fragment, long long startOffset, long long endOffset)
{
    FragmentPtr copy = cloneOf(fragment);
    clipMediaTrack(copy, startOffset, endOffset);
    return copy;
}

} // namespace TW
