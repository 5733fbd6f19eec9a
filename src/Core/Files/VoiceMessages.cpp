/*
 * Pure helpers for voice attachment names and label durations, with no state.
 */
#include "Core/Files/VoiceMessages.h"

#include <QUuid>

#include <cmath>

namespace velmora {

bool VoiceMessages::isVoiceFileName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive);
}

QString VoiceMessages::newRecordingName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".flac");
}

QString VoiceMessages::stringFromTimeInterval(double seconds)
{
    // NaN, infinity and negatives become 0, and the cast drops fractions, so 59.9 reads 59.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    // For 3725 seconds: 62 whole minutes less 60 for the hour gives 2 and the rest is 5, so the
    // label is "02:05".
    const qint64 minutes = whole / 60 - (whole / 3600) * 60;
    const qint64 rest = whole % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace velmora
