#pragma once

#include <QString>

namespace velmora {

// What the task chat and the card chat share about voice messages: which attachments are voice
// messages, how a new recording is named and how a voice label shows a time.
//
// Thread: pure, any thread.
class VoiceMessages
{
public:
    VoiceMessages() = delete;

    // A voice message is an attachment whose name ends in ".m4a" or ".flac" (any letter case):
    // "memo.flac.zip" is an archive, opened like any other file, not an unplayable message.
    static bool isVoiceFileName(const QString &fileName);

    // A new recording's name: an upper-case UUID and ".flac".
    static QString newRecordingName();

    // "%02d:%02d": the whole minutes within the hour and the seconds of the whole-second count
    // (hours are dropped, as every voice label shows them); negative or not finite reads 0.
    static QString stringFromTimeInterval(double seconds);
};

} // namespace velmora
