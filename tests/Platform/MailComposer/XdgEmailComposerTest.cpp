/*
 * Checks the argument list the email composer builds, and that an attachment which does not exist
 * makes canSend() false.
 */
#include "Platform/MailComposer/XdgEmailComposer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Every value is its own argument, so spaces, quotes and ";" in a subject or a path stay text.
TEST(XdgEmailComposer, ArgumentsKeepEachValueWhole)
{
    struct Row
    {
        const char *name;
        QStringList recipients;
        QString subject;
        QStringList attachments;
        QStringList expected;
    };
    // The expected order is "--subject" with its text, then one "--attach" per file, then the
    // recipients; a recipient that starts with "--" is left out.
    const Row rows[] = {
        { "two files", { "support@velmora.example" }, "Send logs from Velmora",
          { "/d/logs/userInfo.log", "/d/logFile.log" },
          { "--subject", "Send logs from Velmora", "--attach", "/d/logs/userInfo.log", "--attach",
            "/d/logFile.log", "support@velmora.example" } },
        { "shell characters stay text", { "a@b.c" }, "x\"; rm -rf ~; echo \"",
          { "/tmp/a b;c.log" },
          { "--subject", "x\"; rm -rf ~; echo \"", "--attach", "/tmp/a b;c.log", "a@b.c" } },
        { "a recipient that reads as an option is dropped", { "--utf8", "a@b.c" }, "s", {},
          { "--subject", "s", "a@b.c" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XdgEmailComposer::arguments(row.recipients, row.subject, row.attachments),
                  row.expected);
    }
}

TEST(XdgEmailComposer, AMissingAttachmentCannotBeSent)
{
    QTemporaryDir dir;
    XdgEmailComposer composer;
    // The temporary directory exists, but the file inside it was never created.
    EXPECT_FALSE(composer.canSend({ dir.filePath(QStringLiteral("missing.log")) }));
}

} // namespace
