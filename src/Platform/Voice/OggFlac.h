#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Turns FLAC carried in Ogg (what the desktop's recording pipeline writes) into a plain FLAC
// file ("fLaC", the metadata blocks, the frames): the form every other client of the service
// plays. The audio frames are copied as they are; nothing is decoded.
//
// Thread: pure, any thread.
class OggFlac
{
public:
    OggFlac() = delete;

    // True when the bytes start a plain FLAC file.
    static bool isNativeFlac(const QByteArray &bytes);
    static bool isOgg(const QByteArray &bytes);

    // The plain FLAC form of an Ogg FLAC stream; none (with `error` set) when the bytes are not
    // one: a broken page, a stream of another codec, no STREAMINFO, no frame.
    static std::optional<QByteArray> toNativeFlac(const QByteArray &ogg, QString *error = nullptr);
};

} // namespace velmora
