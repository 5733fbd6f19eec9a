/*
 * Seeds a reproducible test account inside one transaction of the given queue. seed() writes in a
 * fixed order: people, markers, tags and projects, then named tasks and random ones up to the task
 * count, then task chats and files, then boards with stages, cards and files. Later steps use uids
 * kept from earlier ones. Every uid and random choice comes from one Draw seeded from the options,
 * so the same options rebuild the same account as long as the order of draws is unchanged. Writer
 * inserts links, files and messages and counts them into Seeded.
 */
#include "Fixture/FixtureAccount.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/Employee.h"
#include "Core/Records/File.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Stage.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskSeries.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <random>

namespace velmora {

namespace {

// Sixteen first names and fourteen last names. seed() combines them by index, not by draw, so
// colleague names and logins do not depend on the seed.
constexpr std::array kFirstNames { "Maya", "Daniel", "Priya", "Lucas", "Hannah", "Omar", "Sofia",
    "Ethan", "Grace", "Noah", "Chloe", "Leo", "Nina", "Victor", "Emma", "Jonas" };
constexpr std::array kLastNames { "Collins", "Reyes", "Shah", "Becker", "Walsh", "Haddad",
    "Lindqvist", "Turner", "Okafor", "Brennan", "Dubois", "Novak", "Park", "Alvarez" };
// A random task name is one verb, one object and one suffix drawn from these lists.
constexpr std::array kVerbs { "Prepare", "Review", "Update", "Send", "Call", "Check", "Draft",
    "Plan", "Book", "Order", "Fix", "Discuss", "Finish", "Collect", "Test", "Publish" };
constexpr std::array kObjects { "the quarterly report", "the supplier contract",
    "the onboarding checklist", "the release notes", "the budget forecast", "the client proposal",
    "the team offsite", "the website copy", "the invoice for March", "the hiring plan",
    "the office move", "the customer survey", "the product demo", "the sales dashboard",
    "the press kit", "the training schedule", "the meeting agenda", "the backup policy" };
// Three of the ten entries are empty, so about three names in ten end with the object.
constexpr std::array kSuffixes { "", "", "", " with Maya", " before Friday", " for the board",
    " (second round)", " and share it", " for the new office", " with the design team" };
// Drawn as the comment of about 12% of the random tasks.
constexpr std::array kComments { "Keep it short: one page is enough.",
    "The numbers from last year are in the shared folder.",
    "Ask finance for the final figures first.",
    "Agreed on the call today; details in the chat." };
// Used by the random task conversations, and in list order for the three messages on the chat
// card.
constexpr std::array kMessages { "I have started on this, first draft by tomorrow.",
    "Can you check the figures on page 3?", "Looks good to me.",
    "I moved the deadline to Thursday, is that fine?", "Done, please review.",
    "Thanks! I will take it from here.", "The client asked for one more change.",
    "Let's discuss it at the stand-up." };
// Names repeat after twelve cards with a number added: card 12 is the first name with 2, and card
// 24 is the first name with 3.
constexpr std::array kCardNames { "Dark mode", "Export to PDF", "Calendar sync",
    "Faster search", "Offline attachments", "Team dashboards", "Recurring cards",
    "Two-factor sign-in", "Bulk edit", "Keyboard shortcuts", "Custom fields", "Public links" };
// Hexadecimal colour texts as tags, markers and boards store them.
constexpr std::array kColors { "E53935", "FB8C00", "FDD835", "43A047", "1E88E5", "8E24AA",
    "00ACC1", "6D4C41" };

// Upper-case UUID texts drawn from the seed, so a fixture's uids repeat run after run.
class Draw
{
public:
    // mt19937_64 produces a sequence fixed by the C++ standard, so the same seed gives the same
    // draws on every platform.
    explicit Draw(quint32 seed)
        : m_rng(seed)
    { }

    QString uid()
    {
        // Two 64-bit draws, each printed as sixteen hex digits with leading zeros, give 32 digits
        // cut 8-4-4-4-12 like a UUID. Every call uses two draws, so adding or removing a uid()
        // call shifts every uid that follows it.
        const quint64 a = m_rng();
        const quint64 b = m_rng();
        QString hex = QStringLiteral("%1%2")
                          .arg(a, 16, 16, QLatin1Char('0'))
                          .arg(b, 16, 16, QLatin1Char('0'))
                          .toUpper();
        return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-')
            + hex.mid(12, 4) + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-')
            + hex.mid(20, 12);
    }
    // Returns 0 to n-1 by remainder. An n of zero or less is treated as 1 and gives 0.
    int below(int n) { return int(m_rng() % quint64(std::max(1, n))); }
    // True for percent of the 100 possible values: chance(35) is true when below(100) gives 0 to
    // 34.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    QString pick(const std::array<T, N> &list)
    {
        // Draws an index below the list size N and returns that entry as UTF-8 text.
        return QString::fromUtf8(list[size_t(below(int(N)))]);
    }

private:
    std::mt19937_64 m_rng;
};

QByteArray png(const QImage &image)
{
    // Encodes the image as PNG into memory through a QBuffer over the returned array; no file is
    // written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A round coloured portrait: a face-like pair of circles on a tinted background (no text, so no
// font is needed and the bytes are the same everywhere).
QByteArray photo(int index)
{
    QImage image(128, 128, QImage::Format_ARGB32);
    // The colour is kColors[index mod 8] with "#" in front, so index 9 takes kColors[1].
    const QColor tint = QColor(QStringLiteral("#") + QLatin1String(kColors[size_t(index) % kColors.size()]));
    // The background is a lighter form and the figure a darker form of the same tint, so the
    // photos differ only in colour.
    image.fill(tint.lighter(150));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint.darker(120));
    p.drawEllipse(QPointF(64, 50), 26, 26);
    // Centred at y 132 with a vertical radius of 44, this ellipse runs past the bottom edge at
    // 128, so only its upper part shows below the smaller circle.
    p.drawEllipse(QPointF(64, 132), 50, 44);
    p.end();
    return png(image);
}

QByteArray picture()
{
    // A 320 by 200 bar chart. seed() writes these same sizes for the cover card.
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#E3F2FD")));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const std::array heights { 60, 110, 80, 150, 120 };
    for (size_t i = 0; i < heights.size(); ++i) {
        p.setBrush(QColor(QStringLiteral("#") + QLatin1String(kColors[i])));
        // Bars 40 wide stand on y 180, 56 apart from x 30. Bar 3 spans x 198 to 238 and, at height
        // 150, starts at y 30.
        p.drawRect(QRectF(30 + 56 * double(i), 180 - heights[i], 40, heights[i]));
    }
    p.end();
    return png(image);
}

// A valid FLAC stream of three seconds of silence (16 kHz, 16 bits, mono): the format the
// program records voice messages in, small enough for a test.
QByteArray silentFlac()
{
    // Twelve frames of 4096 samples make 49,152 samples, which is 3.072 seconds at 16 kHz.
    constexpr int kBlock = 4096;
    constexpr int kFrames = 12;
    // CRC-8 with polynomial 0x07, most significant bit first, starting at 0: the check FLAC places
    // after each frame header.
    const auto crc8 = [](const QByteArray &bytes) {
        quint8 crc = 0;
        for (char c : bytes) {
            crc ^= quint8(c);
            for (int i = 0; i < 8; ++i)
                crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x07) : quint8(crc << 1);
        }
        return crc;
    };
    // CRC-16 with polynomial 0x8005, most significant bit first, starting at 0: FLAC's check over
    // a whole frame, header and subframe included.
    const auto crc16 = [](const QByteArray &bytes) {
        quint16 crc = 0;
        for (char c : bytes) {
            crc ^= quint16(quint8(c)) << 8;
            for (int i = 0; i < 8; ++i)
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x8005) : quint16(crc << 1);
        }
        return crc;
    };
    QByteArray out("fLaC");
    out.append(char(0x80)).append(char(0)).append(char(0)).append(char(34)); // last, STREAMINFO
    const quint64 samples = quint64(kBlock) * kFrames;
    QByteArray info;
    // The minimum and maximum block sizes are both 4096, each written as two big-endian bytes.
    info.append(char(kBlock >> 8)).append(char(kBlock & 0xFF));
    info.append(char(kBlock >> 8)).append(char(kBlock & 0xFF));
    info.append(QByteArray(6, '\0')); // frame sizes unknown
    // 20 bits rate 16000, 3 bits channels-1 = 0, 5 bits bits-1 = 15, 36 bits samples.
    const quint64 packed = (quint64(16000) << 44) | (quint64(0) << 41) | (quint64(15) << 36) | samples;
    // The 64 bits go out most significant byte first. With 4 block-size bytes, 6 frame-size bytes
    // and 16 MD5 bytes, the block is 34 bytes, the length given in its header.
    for (int shift = 56; shift >= 0; shift -= 8)
        info.append(char((packed >> shift) & 0xFF));
    info.append(QByteArray(16, '\0')); // no MD5
    out.append(info);
    for (int n = 0; n < kFrames; ++n) {
        QByteArray frame;
        frame.append(char(0xFF)).append(char(0xF8)); // sync, fixed block size
        frame.append(char(0xC5)); // 4096 samples, 16 kHz
        frame.append(char(0x08)); // mono, 16 bits
        frame.append(char(n)); // frame number (< 128: one byte)
        // Covers the five header bytes above, frame number included.
        frame.append(char(crc8(frame)));
        frame.append(char(0x00)).append(char(0)).append(char(0)); // a constant subframe: 0
        // Taken over the header, its CRC-8 and the subframe, then appended high byte first.
        const quint16 crc = crc16(frame);
        frame.append(char(crc >> 8)).append(char(crc & 0xFF));
        out.append(frame);
    }
    return out;
}

// A new record of the account, built as a row read would build it, so that no constructor
// asks the settings store for the signed-in login (the fixture names its creators itself) or
// draws a random uid.
template <typename R>
R fresh(const QString &uid)
{
    R record { SDRecord::DecodeTag {} };
    record.setUid(uid);
    // usn 0 makes it a new local record; every record in this fixture is written with usn 0.
    record.setUsn(0);
    return record;
}

QDateTime atHour(const QDateTime &day, int hour)
{
    // Keeps only the calendar date of day and sets the given hour in UTC, so any moment on a date
    // with hour 9 gives 09:00 UTC of that date.
    return QDateTime(day.date(), QTime(hour, 0), Qt::UTC);
}

// Bundles the open database, the options, the single Draw and the result, so each helper both
// inserts its row and counts it in out.
struct Writer
{
    Database &db;
    const FixtureAccount::Options &o;
    Draw &draw;
    FixtureAccount::Seeded &out;

    Result<void> put(SDRecord &record) { return record.insert(db); }

    Result<void> fileOnDisk(const FileLink &link, const QByteArray &data, bool forTask)
    {
        // Without a data folder only the link rows are written: no File row and no bytes on disk.
        if (!o.folder)
            return {};
        // The static_cast matches the flag: taskFile passes a TaskFile with true, and cardFile
        // passes a CardFile with false.
        Result<File> file = forTask
            ? File::fromTaskFile(static_cast<const TaskFile &>(link), data, *o.folder)
            : File::fromCardFile(static_cast<const CardFile &>(link), data, *o.folder);
        if (!file.ok())
            return file.error();
        return file->insert(db);
    }

    Result<void> taskFile(const QString &taskUid, const QString &name, const QByteArray &data,
        const QString &creator, const QDateTime &when, int order)
    {
        TaskFile link { SDRecord::DecodeTag {} };
        // Two uids are drawn, first the link's and then its file's; the entry in out.files uses
        // the second.
        link.setUid(draw.uid());
        link.setTaskUid(taskUid);
        link.setFileUid(draw.uid());
        link.setCreatorEmail(creator);
        link.setFileName(name);
        link.setFileSize(data.size());
        link.setFileVersion(1);
        link.setCreateDate(when);
        link.setOrder(order);
        link.setUsn(0);
        if (Result<void> r = put(link); !r.ok())
            return r;
        out.files.push_back({ link.fileUid(), name, data, 1, creator });
        ++out.taskFiles;
        // Any name ending in .flac marks the voice file, and a later .flac link replaces an
        // earlier one.
        if (name.endsWith(QLatin1String(".flac")))
            out.voiceFile = link.fileUid();
        return fileOnDisk(link, data, true);
    }

    Result<void> cardFile(const QString &cardUid, const QString &name, const QByteArray &data,
        const QString &creator, const QDateTime &when, QString *linkUid = nullptr)
    {
        CardFile link { SDRecord::DecodeTag {} };
        link.setUid(draw.uid());
        // The link uid is handed back before the insert; seed() uses it as the cover card's
        // coverFile.
        if (linkUid)
            *linkUid = link.uid();
        link.setCardUid(cardUid);
        link.setFileUid(draw.uid());
        link.setCreatorEmail(creator);
        link.setFileName(name);
        link.setFileSize(data.size());
        link.setFileVersion(1);
        link.setCreateDate(when);
        link.setUsn(0);
        if (Result<void> r = put(link); !r.ok())
            return r;
        out.files.push_back({ link.fileUid(), name, data, 1, creator });
        ++out.cardFiles;
        return fileOnDisk(link, data, false);
    }

    Result<void> taskMessage(const QString &taskUid, const QString &text, const QString &creator,
        const QDateTime &when)
    {
        TaskMessage message = fresh<TaskMessage>(draw.uid());
        message.setTaskUid(taskUid);
        message.setMsg(text);
        message.setCreatorEmail(creator);
        message.setCreateDate(when);
        ++out.taskMessages;
        return put(message);
    }

    Result<void> cardMessage(const QString &cardUid, const QString &text, const QString &creator,
        const QDateTime &when)
    {
        CardMessage message = fresh<CardMessage>(draw.uid());
        message.setCardUid(cardUid);
        message.setMsg(text);
        // An empty quote uid, and a modify date equal to the create date.
        message.setQuoteUID(QString());
        message.setCreatorEmail(creator);
        message.setCreateDate(when);
        message.setModifyDate(when);
        ++out.cardMessages;
        return put(message);
    }
};

} // namespace

Result<FixtureAccount::Seeded> FixtureAccount::seed(DbQueue &queue, const Options &o)
{
    // Checked before the queue is entered, so a count that is too small writes nothing.
    if (o.taskCount < kMinimumTasks)
        return Error::invalid(QStringLiteral("a fixture account needs at least %1 tasks").arg(kMinimumTasks));

    return queue.inTransaction([&](Database &db) -> Result<Seeded> {
        Seeded out;
        // A new generator per call, so two seeds with the same options draw the same sequence.
        Draw draw(o.seed);
        Writer w { db, o, draw, out };
        const QString me = o.login;
        const int n = o.taskCount;

        // ---- people ----
        User self(QStringLiteral("current_user"), me, o.displayName);
        // The signed-in user takes the fixed uid current_user rather than a drawn one, and is
        // written as both a User and an Employee.
        self.setIsCurrentUser(true);
        if (Result<void> r = w.put(self); !r.ok())
            return r.error();
        Employee selfMember(me, o.displayName, true, std::nullopt);
        if (Result<void> r = w.put(selfMember); !r.ok())
            return r.error();
        out.employees.append({ me, o.displayName });

        // One colleague per 20 tasks, between 4 and 40: 50 tasks give 4, 100 give 5, and 1,000
        // give 40.
        const int colleagues = std::clamp(n / 20, 4, 40);
        QStringList logins;
        for (int i = 0; i < colleagues; ++i) {
            const QString first = QString::fromUtf8(kFirstNames[size_t(i) % kFirstNames.size()]);
            // The last name is (5i + i/14) mod 14. Because 5 and 14 share no factor, colleagues 0
            // to 13 get all fourteen last names; the i/14 term shifts the cycle after that, so i =
            // 14 takes last name 1.
            const QString last = QString::fromUtf8(kLastNames[size_t(i * 5 + i / 14) % kLastNames.size()]);
            const QString name = first + QLatin1Char(' ') + last;
            // From the seventeenth colleague on, first names repeat, so the login adds the index
            // (i = 16 gives first name 0 followed by 16). This keeps every login distinct.
            const QString login = (i < int(kFirstNames.size()) ? first : first + QString::number(i)).toLower()
                + QLatin1Char('.') + last.toLower() + QStringLiteral("@velmora.example");
            User user(draw.uid(), login, name);
            user.setOrder(i + 1);
            // Every third colleague gets a phone with the index in two digits (i = 3 gives +1 555
            // 0103); the Employee copies it.
            if (i % 3 == 0)
                user.setPhone(QStringLiteral("+1 555 01%1").arg(i, 2, 10, QLatin1Char('0')));
            if (Result<void> r = w.put(user); !r.ok())
                return r.error();
            Employee member(login, name, false, user.phone());
            if (Result<void> r = w.put(member); !r.ok())
                return r.error();
            out.employees.append({ login, name });
            logins << login;
            // Every other colleague has a photo, so both the picture and the initials show.
            if (i % 2 == 0) {
                const QByteArray bytes = photo(i);
                // The photo is listed in out even without a folder; only the files and the row
                // update need one.
                out.photos.push_back({ user.uid(), {}, bytes, 1, login });
                if (o.folder) {
                    // The photo and its original get the same bytes. QSaveFile replaces the target
                    // only on commit, and a missing path or a failed open, write or commit ends
                    // the seed with a file error.
                    for (const std::optional<QString> &path :
                        { o.folder->userPhotoPath(user.uid()), o.folder->userPhotoOriginalPath(user.uid()) }) {
                        QSaveFile file(path.value_or(QString()));
                        if (!path || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                            || !file.commit())
                            return Error::file(QStringLiteral("photo not written for ") + user.uid());
                    }
                    // The users trigger made the row (waiting for a download); the photo is here.
                    Result<std::optional<UserPhoto>> row = UserPhoto::fetchOne(
                        db, QStringLiteral("select * from UserPhotos where userUid = ?"), { user.uid() });
                    if (!row.ok())
                        return row.error();
                    if (!row->has_value())
                        return Error::database(QStringLiteral("no photo row for ") + user.uid());
                    UserPhoto &stored = **row;
                    // Marks the row as present: photo usn 1, no flag and the real byte count.
                    stored.setPhotoUsn(1);
                    stored.setFlag(USER_PHOTO_FLAG::NONE);
                    stored.setFileSize(bytes.size());
                    if (Result<void> r = stored.update(db); !r.ok())
                        return r.error();
                }
                // The first colleague with a photo, i = 0, becomes out.colleague.
                if (out.colleague.isEmpty()) {
                    out.colleague = user.uid();
                    out.colleagueLogin = login;
                }
            }
        }
        // Counts colleagues only; the signed-in user is not included.
        out.users = colleagues;

        // ---- markers, tags, projects ----
        struct MarkerSpec
        {
            const char *name;
            const char *back;
            const char *text;
            bool upper;
        };
        // Only the first marker is upper case. Colours are hex texts without "#".
        const std::array markerSpecs { MarkerSpec { "Urgent", "E53935", "FFFFFF", true },
            MarkerSpec { "Important", "FB8C00", "FFFFFF", false },
            MarkerSpec { "Waiting", "1E88E5", "FFFFFF", false },
            MarkerSpec { "Someday", "CFD8DC", "37474F", false } };
        QStringList markers;
        for (size_t i = 0; i < markerSpecs.size(); ++i) {
            Marker marker = fresh<Marker>(draw.uid());
            marker.setName(QString::fromUtf8(markerSpecs[i].name));
            marker.setIsUppercase(markerSpecs[i].upper);
            marker.setBackColor(QString::fromUtf8(markerSpecs[i].back));
            marker.setTextColor(QString::fromUtf8(markerSpecs[i].text));
            marker.setCreatorEmail(me);
            marker.setCreatorIsCurrentUser(true);
            marker.setOrder(int(i) + 1);
            if (Result<void> r = w.put(marker); !r.ok())
                return r.error();
            markers << marker.uid();
        }
        // The first marker, Urgent, is the one kept in out.marker.
        out.marker = markers.first();
        out.markers = int(markers.size());

        const std::array tagNames { "Office", "Home", "Calls", "Errands", "Reading", "Ideas" };
        QStringList tags;
        for (size_t i = 0; i < tagNames.size(); ++i) {
            Tag tag = fresh<Tag>(draw.uid());
            tag.setName(QString::fromUtf8(tagNames[i]));
            // Tag i takes colour i, so the six tags use the first six colours.
            tag.setBackColor(QString::fromUtf8(kColors[i]));
            tag.setCreatorEmail(me);
            tag.setCreatorIsCurrentUser(true);
            tag.setOrder(int(i) + 1);
            if (Result<void> r = w.put(tag); !r.ok())
                return r.error();
            tags << tag.uid();
        }
        out.tag = tags.first();
        out.tags = int(tags.size());

        QStringList projectNames { QStringLiteral("Website relaunch"), QStringLiteral("Hiring"),
            QStringLiteral("Customer support"), QStringLiteral("Personal") };
        // Client projects fill up to one project per 50 tasks, between 4 and 60 in all. With 500
        // tasks there are 10 projects, the last six named Client project 1 to 6; below 250 tasks
        // none are added.
        for (int i = 4; i < std::clamp(n / 50, 4, 60); ++i)
            projectNames << QStringLiteral("Client project %1").arg(i - 3);
        QStringList projects;
        for (int i = 0; i < projectNames.size(); ++i) {
            Project project = fresh<Project>(draw.uid());
            project.setName(projectNames[i]);
            project.setCreatorEmail(me);
            project.setCreatorIsCurrentUser(true);
            project.setOrder(i + 1);
            if (Result<void> r = w.put(project); !r.ok())
                return r.error();
            projects << project.uid();
        }
        {
            Project sub = fresh<Project>(draw.uid());
            sub.setName(QStringLiteral("Landing page"));
            sub.setCreatorEmail(me);
            sub.setCreatorIsCurrentUser(true);
            // The sub-project sits under the first project, with order 1 among that project's
            // children.
            sub.setParentUid(projects.first());
            sub.setOrder(1);
            if (Result<void> r = w.put(sub); !r.ok())
                return r.error();
            out.project = projects.first();
            out.subProject = sub.uid();
            // Appended to projects, so random root tasks can also land in the sub-project, and
            // out.projects counts it.
            projects << sub.uid();
        }
        out.projects = int(projects.size());

        // ---- tasks ----
        struct Placed
        {
            QString uid;
            int depth = 0;
        };
        std::vector<Placed> placed;
        placed.reserve(size_t(n));
        QHash<QString, double> nextOrder; // parent uid ("" for roots) -> next orderNew
        // The first call for a parent returns 1, then 2, 3 and so on. All roots share the empty
        // key, so orders count up separately under each parent.
        const auto orderUnder = [&nextOrder](const QString &parent) {
            double &next = nextOrder[parent];
            next += 1;
            return next;
        };
        // Returns a random colleague login, using one draw per call.
        const auto colleague = [&]() { return logins[draw.below(int(logins.size()))]; };

        const auto writeTask = [&](const QString &name, const QString &parent, int depth,
                                   auto &&customise) -> Result<void> {
            // The number of tasks written so far also spreads the create times: index 0 is 960
            // hours (40 days) before now, index 959 is one hour before, and index 960 starts again
            // at 40 days.
            const int index = int(placed.size());
            Task task(draw.uid(), name, me);
            task.setCustomerIsCurrentUser(true);
            task.setCreateTime(o.now.addSecs(-3600 * qint64(24 * 40 - index % (24 * 40))));
            // The defaults are set first and customise() runs after them, so a named or random
            // task can override its status, marker, terms and roles.
            task.setMarkerUid(QStringLiteral("default"));
            task.setIsReaded(true);
            task.setIsPerformerReaded(true);
            if (!parent.isEmpty())
                task.setParentUid(parent);
            task.setOrderNew(orderUnder(parent));
            customise(task);
            // Set after customise(), so every task goes in with usn 0 whatever the customiser did.
            task.setUsn(0);
            if (Result<void> r = task.insert(db); !r.ok())
                return r;
            // Added only after a successful insert. The stored depth decides whether later random
            // tasks may hang under this one.
            placed.push_back({ task.uid(), depth });
            ++out.tasks;
            if (parent.isEmpty())
                ++out.rootTasks;
            return {};
        };
        const auto nothing = [](Task &) {};

        // The named tasks first, so small fixtures hold them too.
        if (Result<void> r = writeTask(QStringLiteral("Plan the spring product launch"), {}, 0,
                [&](Task &t) {
                    t.setStatus(TASK_STATUS::IN_WORK);
                    t.setProjectUid(out.project);
                    t.setMarkerUid(markers[1]);
                    t.setTermBegin(atHour(o.now.addDays(3), 9));
                    t.setTermEnd(atHour(o.now.addDays(3), 18));
                    t.setComment(QStringLiteral("Launch date agreed with marketing: keep the scope small."));
                    t.setCheckList(QStringLiteral("1\nBook the venue\n\n0\nInvite the press\n\n0\nPrint the flyers"));
                });
            !r.ok())
            return r.error();
        // The launch task is in work, in the first project, with the second marker and a term
        // three days ahead from 9 to 18 UTC. Four subtasks follow.
        out.taskWithSubtasks = placed.back().uid;
        const std::array subNames { "Write the announcement", "Prepare the demo", "Update the pricing page",
            "Brief the support team" };
        for (size_t i = 0; i < subNames.size(); ++i) {
            // All four subtasks are at depth 1, with orders 1 to 4 under the launch task. Subtask
            // 0 is completed, and subtask 2 is handed to the first colleague.
            if (Result<void> r = writeTask(QString::fromUtf8(subNames[i]), out.taskWithSubtasks, 1,
                    [&](Task &t) {
                        if (i == 0)
                            t.setStatus(TASK_STATUS::COMPLETED);
                        if (i == 2) {
                            t.setPerformerEmail(logins[0]);
                            t.setPerformerIsCurrentUser(false);
                        }
                    });
                !r.ok())
                return r.error();
            out.subtasks << placed.back().uid;
        }
        // Two tasks at depth 2 under the second subtask, the deepest level the random tasks use
        // too.
        for (const char *name : { "Record the screen video", "Rehearse the talk" })
            if (Result<void> r = writeTask(QString::fromUtf8(name), out.subtasks[1], 2, nothing); !r.ok())
                return r.error();

        if (Result<void> r = writeTask(QStringLiteral("Choose the new office furniture"), {}, 0,
                [&](Task &t) {
                    // Tags Office and Errands, joined the way the tags column expects; the term is
                    // today from 11 to 12 UTC. This task later gets the chat and the three files.
                    t.setTagUidsStr(tags[0] + QStringLiteral("..") + tags[3]);
                    t.setTermBegin(atHour(o.now, 11));
                    t.setTermEnd(atHour(o.now, 12));
                });
            !r.ok())
            return r.error();
        out.taskWithChat = placed.back().uid;

        if (Result<void> r = writeTask(QStringLiteral("Send the weekly status update"), {}, 0,
                [&](Task &t) {
                    TaskSeriesColumns series;
                    series.seriesType = int(VLTaskSeriesType::Weekly);
                    series.seriesWeekCount = 1;
                    series.seriesWeekMon = false;
                    series.seriesWeekFri = true;
                    t.setSeries(series);
                    t.setSeriesUsn(1);
                    // Days to the coming Friday, or 0 when today is a Friday. dayOfWeek runs from
                    // 1 (Monday) to 7, so Wednesday gives (5 - 3 + 7) mod 7 = 2 and Saturday gives
                    // 6.
                    const QDateTime friday = atHour(o.now.addDays((5 - o.now.date().dayOfWeek() + 7) % 7), 16);
                    t.setTermBegin(friday);
                    // A half-hour term at 16:00 UTC, repeated every week on Fridays by the series.
                    t.setTermEnd(friday.addSecs(1800));
                });
            !r.ok())
            return r.error();
        out.recurringTask = placed.back().uid;

        if (Result<void> r = writeTask(QStringLiteral("Migrate the mail server"), {}, 0,
                [&](Task &t) {
                    t.setStatus(TASK_STATUS::IN_WORK);
                    // In work since 90 minutes ago, with 3 h 20 min (12,000 s) already tracked
                    // against an 8-hour plan.
                    t.setInWorkTime(o.now.addSecs(-5400));
                    t.setTime(3 * 3600 + 20 * 60);
                    t.setPlan(8 * 3600);
                    t.setProjectUid(projects[2]);
                });
            !r.ok())
            return r.error();
        out.trackedTask = placed.back().uid;

        if (Result<void> r = writeTask(QStringLiteral("Approve the travel expenses"), {}, 0,
                [&](Task &t) {
                    // Given to me by the second colleague and not yet read by me. The customer's
                    // term is tomorrow from 9 to 17 and mine from 14 to 15 UTC.
                    t.setCustomerEmail(logins[1]);
                    t.setCustomerIsCurrentUser(false);
                    t.setPerformerEmail(me);
                    t.setPerformerIsCurrentUser(true);
                    t.setExistPerformer(true);
                    t.setIsPerformerReaded(false);
                    t.setCustomerTermBegin(atHour(o.now.addDays(1), 9));
                    t.setCustomerTermEnd(atHour(o.now.addDays(1), 17));
                    t.setTermBegin(atHour(o.now.addDays(1), 14));
                    t.setTermEnd(atHour(o.now.addDays(1), 15));
                });
            !r.ok())
            return r.error();
        out.assignedToMe = placed.back().uid;

        // The rest: a spread of everything a list shows.
        const std::array statuses { TASK_STATUS::NOT_BEGIN, TASK_STATUS::NOT_BEGIN,
            TASK_STATUS::NOT_BEGIN, TASK_STATUS::NOT_BEGIN, TASK_STATUS::COMPLETED,
            TASK_STATUS::COMPLETED, TASK_STATUS::COMPLETED, TASK_STATUS::IN_WORK, TASK_STATUS::READY,
            TASK_STATUS::PAUSED, TASK_STATUS::NOTE, TASK_STATUS::CANCELLED, TASK_STATUS::REJECTED,
            TASK_STATUS::REFINE, TASK_STATUS::NOT_BEGIN, TASK_STATUS::IN_WORK };
        // The named tasks keep the children described above: later tasks hang under later ones.
        const int firstPlain = int(placed.size());
        // Random tasks are added until the total reaches taskCount. A count at or below the eleven
        // named tasks adds none.
        while (int(placed.size()) < n) {
            const int index = int(placed.size());
            QString parent;
            int depth = 0;
            // About a third are subtasks of a recent task, at most three levels deep.
            if (index > firstPlain && draw.chance(35)) {
                // Picks one of the last k plain tasks, with k at most 40. below(k) gives 0 to k-1,
                // so the parent index runs from index-1 back to index-k and never drops below
                // firstPlain.
                const Placed &p = placed[size_t(index - 1 - draw.below(std::min(index - firstPlain, 40)))];
                // If the chosen parent is already at depth 2, the task stays a root, so depth
                // never goes above 2.
                if (p.depth < 2) {
                    parent = p.uid;
                    depth = p.depth + 1;
                }
            }
            // Names may repeat; about three in ten have no suffix.
            const QString name = draw.pick(kVerbs) + QLatin1Char(' ') + draw.pick(kObjects) + draw.pick(kSuffixes);
            if (Result<void> r = writeTask(name, parent, depth,
                    [&](Task &t) {
                        // Five of the sixteen entries are NOT_BEGIN, three are COMPLETED, two are
                        // IN_WORK and the rest appear once each, which sets the mix of statuses.
                        const TASK_STATUS status = statuses[size_t(draw.below(int(statuses.size())))];
                        t.setStatus(status);
                        if (status == TASK_STATUS::COMPLETED)
                            t.setCompleteTime(o.now.addSecs(-3600 * qint64(1 + draw.below(24 * 20))));
                        if (status == TASK_STATUS::IN_WORK) {
                            // In work for 10 to 609 minutes, with 5 to 604 minutes tracked, stored
                            // in seconds.
                            t.setInWorkTime(o.now.addSecs(-60 * qint64(10 + draw.below(600))));
                            t.setTime(60 * (5 + draw.below(600)));
                        }
                        // Values 0 to 24 hand the task to a colleague (25%), 25 to 34 make it
                        // given to me by a colleague (10%), and the rest stay my own.
                        const int role = draw.below(100);
                        if (role < 25) {
                            t.setPerformerEmail(colleague());
                            t.setPerformerIsCurrentUser(false);
                            t.setIsPerformerReaded(draw.chance(70));
                        } else if (role < 35) {
                            t.setCustomerEmail(colleague());
                            t.setCustomerIsCurrentUser(false);
                            t.setPerformerEmail(me);
                            t.setPerformerIsCurrentUser(true);
                            t.setExistPerformer(true);
                            t.setIsPerformerReaded(draw.chance(60));
                        }
                        if (draw.chance(45)) {
                            // A day from 12 days back to 27 days ahead, starting on the hour from
                            // 8 to 17 UTC and lasting 30, 60, 90 or 120 minutes.
                            const QDateTime day = o.now.addDays(draw.below(40) - 12);
                            const int hour = 8 + draw.below(10);
                            t.setTermBegin(atHour(day, hour));
                            t.setTermEnd(atHour(day, hour).addSecs(1800 * (1 + draw.below(4))));
                            // Adds a customer term the next day from 9 to 18, only for tasks that
                            // have a performer after the role step, and then half of the time.
                            if (t.existPerformer() && draw.chance(50)) {
                                t.setCustomerTermBegin(atHour(day.addDays(1), 9));
                                t.setCustomerTermEnd(atHour(day.addDays(1), 18));
                            }
                        }
                        if (draw.chance(20))
                            t.setMarkerUid(markers[draw.below(int(markers.size()))]);
                        if (draw.chance(30)) {
                            // Up to two tag uids, each drawn from all six tags.
                            QString text = tags[draw.below(int(tags.size()))];
                            if (draw.chance(30))
                                text += QStringLiteral("..") + tags[draw.below(int(tags.size()))];
                            t.setTagUidsStr(text);
                        }
                        // Only roots can get a project; subtasks get none here.
                        if (depth == 0 && draw.chance(40))
                            t.setProjectUid(projects[draw.below(int(projects.size()))]);
                        if (draw.chance(12))
                            t.setComment(draw.pick(kComments));
                        if (draw.chance(6))
                            t.setCheckList(QStringLiteral("1\nCollect the input\n\n0\nWrite it up\n\n0\nSend it out"));
                        if (draw.chance(3))
                            t.setIsFocused(true);
                    });
                !r.ok())
                return r.error();
        }

        // ---- task chats ----
        const QString author = logins[1];
        // Four lines alternating between the second colleague and me, at 2 h, 1 h 50, 1 h 40 and 1
        // h 30 before now.
        const std::array<std::pair<const char *, bool>, 4> chat { {
            { "Here are the three options from the supplier.", false },
            { "I like the second one, the chairs look comfortable.", true },
            { "Agreed. Can you check the delivery date?", false },
            { "Delivery in two weeks, I will place the order today.", true },
        } };
        for (size_t i = 0; i < chat.size(); ++i)
            if (Result<void> r = w.taskMessage(out.taskWithChat, QString::fromUtf8(chat[i].first),
                    chat[i].second ? me : author, o.now.addSecs(-7200 + 600 * qint64(i)));
                !r.ok())
                return r.error();
        // Three files on the chat task with orders 1 to 3: a chart, a text and a silent voice
        // note. The voice note is named after a drawn uid and becomes out.voiceFile.
        if (Result<void> r = w.taskFile(out.taskWithChat, QStringLiteral("Furniture options.png"),
                picture(), author, o.now.addSecs(-7000), 1);
            !r.ok())
            return r.error();
        if (Result<void> r = w.taskFile(out.taskWithChat, QStringLiteral("Delivery terms.txt"),
                QByteArrayLiteral("Delivery within 14 days.\nAssembly included.\n"), me,
                o.now.addSecs(-5000), 2);
            !r.ok())
            return r.error();
        if (Result<void> r = w.taskFile(out.taskWithChat, draw.uid() + QStringLiteral(".flac"),
                silentFlac(), me, o.now.addSecs(-4000), 3);
            !r.ok())
            return r.error();
        // About one task in twelve has a short conversation.
        for (size_t i = 6; i < placed.size(); i += 12) {
            // Every twelfth task from index 6 (the second depth-2 task) gets 1 to 3 messages. They
            // start with a colleague, alternate with me, and are dated 48, 47 and 46 hours before
            // now.
            const int count = 1 + draw.below(3);
            for (int m = 0; m < count; ++m)
                if (Result<void> r = w.taskMessage(placed[i].uid, draw.pick(kMessages),
                        m % 2 ? me : colleague(), o.now.addSecs(-3600 * qint64(48 - m)));
                    !r.ok())
                    return r.error();
        }

        // ---- the board ----
        Board board = fresh<Board>(draw.uid());
        board.setName(QStringLiteral("Product roadmap"));
        board.setCreatorEmail(me);
        board.setCreatorIsCurrentUser(true);
        // The favourite root board, kept as out.board.
        board.setFavorite(true);
        board.setColor(QString::fromUtf8(kColors[4]));
        board.setOrderNew(1);
        if (Result<void> r = w.put(board); !r.ok())
            return r.error();
        out.board = board.uid();
        const std::array stageNames { "Backlog", "In progress", "Review", "Done" };
        for (size_t i = 0; i < stageNames.size(); ++i) {
            // Stages 1 to 4 in order, coloured with kColors 4 to 7.
            Stage stage(draw.uid(), QString::fromUtf8(stageNames[i]), board.uid(),
                QString::fromUtf8(kColors[(i + 4) % kColors.size()]), double(i + 1));
            if (Result<void> r = w.put(stage); !r.ok())
                return r.error();
            out.stages << stage.uid();
        }
        // One card per ten tasks, between 8 and 2,000. The minimum of 8 makes sure card 5, the
        // cover card, exists.
        const int cards = std::clamp(n / 10, 8, 2000);
        for (int i = 0; i < cards; ++i) {
            Card card = fresh<Card>(draw.uid());
            const QString base = QString::fromUtf8(kCardNames[size_t(i) % kCardNames.size()]);
            card.setName(i < int(kCardNames.size()) ? base : base + QStringLiteral(" %1").arg(i / int(kCardNames.size()) + 1));
            card.setBoard(board.uid());
            // The cards go round the four stages: card i is in stage i mod 4.
            card.setStage(out.stages[i % int(out.stages.size())]);
            // Costs are whole hundredths: every sixth card has one.
            card.setCost(i % 6 == 3 ? QString::number(2500 * (i + 1)) : QString());
            // Orders run from 1 to cards, so the extra cards below can sort before them (0.5) or
            // after them (cards + 1 and up).
            card.setOrderNew(double(i + 1));
            // Created 30 to 1 days ago and moved 10 to 1 days ago, cycling with the index.
            card.setCreateDate(o.now.addDays(-30 + i % 30));
            card.setDateMove(o.now.addDays(-10 + i % 10));
            // Every third card from 1 gets a colleague, every fourth from 0 a comment, and every
            // fifth from 2 a cover colour.
            if (i % 3 == 1)
                card.setUser(colleague());
            if (i % 4 == 0)
                card.setComment(QStringLiteral("Customers asked for this in the last survey."));
            if (i % 5 == 2)
                card.setCoverColor(QString::fromUtf8(kColors[size_t(i) % kColors.size()]));
            card.setUsn(0);
            if (Result<void> r = w.put(card); !r.ok())
                return r.error();
            if (i == 0)
                out.cardWithChat = card.uid();
            if (i == 5)
                out.coverCard = card.uid();
        }
        out.cards = cards;
        // The first three kMessages go on card 0, colleague, me, colleague, at 5, 4 and 3 hours
        // ago.
        for (int m = 0; m < 3; ++m)
            if (Result<void> r = w.cardMessage(out.cardWithChat, QString::fromUtf8(kMessages[size_t(m)]),
                    m % 2 ? me : author, o.now.addSecs(-3600 * qint64(5 - m)));
                !r.ok())
                return r.error();
        if (Result<void> r = w.cardFile(out.cardWithChat, QStringLiteral("Mock-up.png"), picture(), author,
                o.now.addSecs(-3000));
            !r.ok())
            return r.error();

        // ---- more of the board: a cover picture, an unsorted card, the two archives ----
        QString coverLink;
        if (Result<void> r = w.cardFile(out.coverCard, QStringLiteral("Roadmap cover.png"), picture(),
                me, o.now.addSecs(-2000), &coverLink);
            !r.ok())
            return r.error();
        // Plain SQL on the card row: coverFile is the link uid from cardFile, and the size matches
        // the 320 by 200 of picture().
        if (Result<void> r = w.db.execute(QStringLiteral("update Cards set coverFile = ?, CoverSizeX = "
                                                         "'320', CoverSizeY = '200' where uid = ?"),
                { coverLink, out.coverCard });
            !r.ok())
            return r.error();
        // Cards outside the regular loop. Each is counted in out.cards before its insert.
        const auto extraCard = [&](const QString &boardUid, const std::optional<QString> &stage,
                                   const char *name, double order, QString *uid) -> Result<void> {
            Card card = fresh<Card>(draw.uid());
            card.setName(QString::fromUtf8(name));
            card.setBoard(boardUid);
            card.setStage(stage);
            card.setCost(QString());
            card.setOrderNew(order);
            card.setCreateDate(o.now.addDays(-3));
            card.setDateMove(o.now.addDays(-1));
            card.setUsn(0);
            if (uid)
                *uid = card.uid();
            ++out.cards;
            return w.put(card);
        };
        // No stage, and order 0.5 puts it before card 1.
        if (Result<void> r = extraCard(board.uid(), std::nullopt, "Ideas from the support inbox", 0.5,
                &out.unsortedCard);
            !r.ok())
            return r.error();
        // The stage column holds the texts SuccessStage and FailStage instead of stage uids; these
        // two cards sort after every regular card.
        if (Result<void> r = extraCard(board.uid(), QStringLiteral("SuccessStage"), "Single sign-on",
                cards + 1.0, &out.successCard);
            !r.ok())
            return r.error();
        if (Result<void> r = extraCard(board.uid(), QStringLiteral("FailStage"), "Desktop widgets",
                cards + 2.0, &out.failCard);
            !r.ok())
            return r.error();

        // ---- a sub-board, and a board of a colleague the account only reads ----
        Board sub = fresh<Board>(draw.uid());
        sub.setName(QStringLiteral("Mobile app"));
        sub.setCreatorEmail(me);
        sub.setCreatorIsCurrentUser(true);
        // A sub-board of the roadmap, with order 1 among its children.
        sub.setParentUid(board.uid());
        sub.setColor(QString::fromUtf8(kColors[6]));
        sub.setOrderNew(1);
        if (Result<void> r = w.put(sub); !r.ok())
            return r.error();
        out.subBoard = sub.uid();
        Board shared = fresh<Board>(draw.uid());
        shared.setName(QStringLiteral("Partner launch"));
        shared.setCreatorEmail(author);
        shared.setCreatorIsCurrentUser(false);
        // Created and writable by the second colleague and only readable by me: the board the
        // account only reads.
        shared.setWrites(author);
        shared.setReads(me);
        shared.setColor(QString::fromUtf8(kColors[2]));
        shared.setOrderNew(2);
        if (Result<void> r = w.put(shared); !r.ok())
            return r.error();
        out.readOnlyBoard = shared.uid();
        QStringList sharedStages;
        for (const char *name : { "To do", "Done" }) {
            // The stages have no colour; their orders are 10 and 11, the list size plus 10.
            Stage stage(draw.uid(), QString::fromUtf8(name), shared.uid(), QString(),
                double(sharedStages.size() + 10));
            if (Result<void> r = w.put(stage); !r.ok())
                return r.error();
            sharedStages << stage.uid();
        }
        // Two cards on the shared board. Their uids are not kept, but both count in out.cards.
        if (Result<void> r = extraCard(shared.uid(), sharedStages[0], "Press release", cards + 3.0, nullptr);
            !r.ok())
            return r.error();
        if (Result<void> r = extraCard(shared.uid(), sharedStages[1], "Partner portal", cards + 4.0, nullptr);
            !r.ok())
            return r.error();

        // Reached only when every step succeeded; the block's result becomes the result of seed().
        return out;
    });
}

} // namespace velmora
