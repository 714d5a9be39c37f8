#pragma once
#include <QList>
#include <QString>

// One timed segment of a transcription; times are seconds from the start of the audio.
struct SegmentData
{
    double start = 0.0;
    double end = 0.0;
    QString text;
};

// What one transcription yields: the joined text of the kept segments, the segments themselves,
// the latest end time among them (0 when none survive) and the language the run used.
struct TranscriptionResult
{
    QString text;
    QList<SegmentData> segments;
    double duration = 0.0;
    QString language;
};
