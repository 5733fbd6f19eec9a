#include "Core/Log/Log.h"

#include <QFileInfo>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace velmora {

namespace {

struct LogState
{
    std::atomic<int> level{static_cast<int>(Log::Level::Debug)};
    std::shared_mutex mutex; // guards everything below
    std::shared_ptr<spdlog::logger> logger;
    std::vector<QString> secrets;
    // An observer is called under its own lock, so that removeObserver() can wait for a call
    // under way on another thread: the observer's owner may be gone once it returns. The lock
    // is recursive: an observer may log, or remove itself, from its own call.
    struct ObserverSlot
    {
        Log::Observer observer;
        std::recursive_mutex calling;
        bool removed = false;
    };
    std::map<int, std::shared_ptr<ObserverSlot>> observers;
    int nextObserverId = 1;
};

LogState &logState()
{
    static LogState s;
    return s;
}

spdlog::level::level_enum toSpd(Log::Level level)
{
    switch (level) {
    case Log::Level::Verbose: return spdlog::level::trace;
    case Log::Level::Debug: return spdlog::level::debug;
    case Log::Level::Info: return spdlog::level::info;
    case Log::Level::Warning: return spdlog::level::warn;
    case Log::Level::Error: return spdlog::level::err;
    case Log::Level::Off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> makeLogger(const QString &path, bool console, bool *fileOk)
{
    std::vector<spdlog::sink_ptr> sinks;
    if (console)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    *fileOk = true;
    if (!path.isEmpty()) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                QFile::encodeName(path).toStdString(), false));
        } catch (const spdlog::spdlog_ex &) {
            *fileOk = false;
        }
    }
    auto logger = std::make_shared<spdlog::logger>("velmora", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%L%$ [%t] %v");
    // Every entry reaches the kernel as it is written: a crash or a kill loses no line, and the
    // lines just before one are what a support message needs most. An entry's write costs a few
    // microseconds (bench/log.cpp measures it against a buffered floor).
    logger->flush_on(spdlog::level::trace);
    return logger;
}

QString masked(QString text, const std::vector<QString> &secrets)
{
    for (const QString &secret : secrets)
        text.replace(secret, QStringLiteral("***"));
    return text;
}

} // namespace

bool Log::isEnabled(Level level)
{
    return static_cast<int>(level) >= logState().level.load(std::memory_order_relaxed)
        && level != Level::Off;
}

void Log::setLevel(Level level)
{
    logState().level.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool Log::configure(const QString &logFilePath, bool console)
{
    bool fileOk = true;
    auto logger = makeLogger(logFilePath, console, &fileOk);
    std::unique_lock lock(logState().mutex);
    if (logState().logger)
        logState().logger->flush();
    logState().logger = std::move(logger);
    return fileOk;
}

void Log::flush()
{
    std::shared_lock lock(logState().mutex);
    if (logState().logger)
        logState().logger->flush();
}

void Log::registerSecret(const QString &secret)
{
    if (secret.size() < 3)
        return;
    std::unique_lock lock(logState().mutex);
    for (const QString &known : logState().secrets)
        if (known == secret)
            return;
    logState().secrets.push_back(secret);
}

void Log::forgetSecret(const QString &secret)
{
    std::unique_lock lock(logState().mutex);
    std::erase(logState().secrets, secret);
}

int Log::addObserver(Observer observer)
{
    std::unique_lock lock(logState().mutex);
    const int id = logState().nextObserverId++;
    auto slot = std::make_shared<LogState::ObserverSlot>();
    slot->observer = std::move(observer);
    logState().observers.emplace(id, std::move(slot));
    return id;
}

void Log::removeObserver(int id)
{
    std::shared_ptr<LogState::ObserverSlot> slot;
    {
        std::unique_lock lock(logState().mutex);
        const auto found = logState().observers.find(id);
        if (found == logState().observers.end())
            return;
        slot = std::move(found->second);
        logState().observers.erase(found);
    }
    // A call under way on another thread ends first; none begins after.
    std::lock_guard calling(slot->calling);
    slot->removed = true;
}

void Log::write(Level level, const QString &message, const char *file, const char *function,
                int line)
{
    if (!isEnabled(level))
        return;
    std::vector<std::shared_ptr<LogState::ObserverSlot>> observers;
    QString text;
    std::shared_ptr<spdlog::logger> logger;
    {
        std::shared_lock lock(logState().mutex);
        text = masked(message, logState().secrets);
        logger = logState().logger;
        observers.reserve(logState().observers.size());
        for (const auto &[id, observer] : logState().observers)
            observers.push_back(observer);
    }
    const QString fileName = file ? QFileInfo(QString::fromUtf8(file)).fileName() : QString();
    // One multi-argument arg(): chained calls would re-expand "%2" inside the message itself.
    const std::string entry = QStringLiteral("%1 (%2:%3 %4)")
                                  .arg(text, fileName, QString::number(line),
                                       QString::fromUtf8(function ? function : ""))
                                  .toStdString();
    if (logger) {
        logger->log(toSpd(level), entry);
    } else {
        static auto fallback = [] {
            bool ok = true;
            return makeLogger(QString(), true, &ok);
        }();
        fallback->log(toSpd(level), entry);
    }
    // Observers run outside the lock so one may log or unregister without deadlocking.
    const Entry e{level, text, file, function, line};
    for (const std::shared_ptr<LogState::ObserverSlot> &slot : observers) {
        std::lock_guard calling(slot->calling);
        if (!slot->removed)
            slot->observer(e);
    }
}

void Log::v(const QString &message, const char *file, const char *function, int line)
{
    write(Level::Verbose, message, file, function, line);
}

void Log::d(const QString &message, const char *file, const char *function, int line)
{
    write(Level::Debug, message, file, function, line);
}

void Log::i(const QString &message, const char *file, const char *function, int line)
{
    write(Level::Info, message, file, function, line);
}

void Log::w(const QString &message, const char *file, const char *function, int line)
{
    write(Level::Warning, message, file, function, line);
}

void Log::e(const QString &message, const char *file, const char *function, int line)
{
    write(Level::Error, message, file, function, line);
}

void Log::e(const QString &, const QString &message, const char *file, const char *function,
            int line)
{
    write(Level::Error, message, file, function, line);
}

} // namespace velmora
