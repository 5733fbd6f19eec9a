#pragma once

#include <QString>

#include <functional>

namespace velmora {

// The levelled log of the whole program.
//
// Thread: every entry point may be called from any thread. The destinations (console, the day's
// "logFile.log") are set up once at launch with configure(); until then entries go to stderr.
// Each entry is handed to the operating system before write() returns, so a crash or a kill of
// the process keeps every line written before it.
// Use the VLOG_* macros: they pass the call site and skip building the message when the level
// is off.
class Log
{
public:
    enum class Level { Verbose = 0, Debug, Info, Warning, Error, Off };

    struct Entry
    {
        Level level;
        QString message;
        const char *file;
        const char *function;
        int line;
    };
    using Observer = std::function<void(const Entry &)>;

    // Facade entry points, one per level. `leading` is accepted and ignored, as callers of the
    // labelled form pass a leading text that is no part of the entry.
    static void v(const QString &message, const char *file, const char *function, int line);
    static void d(const QString &message, const char *file, const char *function, int line);
    static void i(const QString &message, const char *file, const char *function, int line);
    static void w(const QString &message, const char *file, const char *function, int line);
    static void e(const QString &message, const char *file, const char *function, int line);
    static void e(const QString &leading, const QString &message, const char *file,
                  const char *function, int line);

    static void write(Level level, const QString &message, const char *file,
                      const char *function, int line);

    [[nodiscard]] static bool isEnabled(Level level);
    static void setLevel(Level level);

    // Console and file destinations. An empty path means console only. Returns false (and keeps
    // logging to the console) when the file cannot be opened.
    [[nodiscard]] static bool configure(const QString &logFilePath, bool console = true);
    static void flush();

    // Texts that must never reach a destination (passwords, session ids): every occurrence is
    // replaced by "***" before an entry is written. Registering an empty or very short text is
    // ignored, as masking it would garble every entry.
    static void registerSecret(const QString &secret);
    static void forgetSecret(const QString &secret);

    // Tests and the support window observe entries; the id removes the observer again. Once
    // removeObserver() returns, the observer is not being called on any other thread and never
    // is again (its captures may go).
    static int addObserver(Observer observer);
    static void removeObserver(int id);
};

} // namespace velmora

#define VLOG_AT(lvl, msg)                                                                          \
    do {                                                                                           \
        if (::velmora::Log::isEnabled(lvl))                                                        \
            ::velmora::Log::write((lvl), (msg), __FILE__, static_cast<const char *>(__func__),     \
                                  __LINE__);                                                       \
    } while (0)

#define VLOG_V(msg) VLOG_AT(::velmora::Log::Level::Verbose, msg)
#define VLOG_D(msg) VLOG_AT(::velmora::Log::Level::Debug, msg)
#define VLOG_I(msg) VLOG_AT(::velmora::Log::Level::Info, msg)
#define VLOG_W(msg) VLOG_AT(::velmora::Log::Level::Warning, msg)
#define VLOG_E(msg) VLOG_AT(::velmora::Log::Level::Error, msg)
