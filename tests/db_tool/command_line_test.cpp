// The command line itself: usage errors, help, and SOURCE texts that name nothing there.
#include "db_tool_fixture.h"

#include "engine/alias_registry.h"

#include <QFileInfo>

using namespace pelldrake::db::tool::test;

namespace {

TEST(CommandLine, UsageErrorsExitTwoWithTheirMessageAndTheUsage)
{
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--out", "x"}, "unknown option --out (the command comes first)"},
        {{"tables"}, "tables wants SOURCE"},
        {{"dump", "Shop"}, "dump wants SOURCE and TABLE"},
        {{"tables", "Shop", "extra"}, "tables takes SOURCE only, not 'extra'"},
        {{"dump", "Shop", "t", "--frob"}, "unknown option --frob"},
        {{"dump", "Shop", "t", "--in", "f"}, "--in is not an option of dump"},
        {{"export", "Shop", "t", "--yes"}, "--yes is not an option of export"},
        {{"dump", "Shop", "t", "--out"}, "--out wants a value (FILE)"},
        {{"dump", "Shop", "t", "--out="}, "--out wants a value (FILE)"},
        {{"dump", "Shop", "t", "--out=a", "--out", "b"}, "--out is given twice"},
        {{"load", "Shop", "t", "--yes=no"}, "--yes takes no value"},
        {{"tables", "sqlite:"}, "sqlite: names no database file"},
        {{"tables", "postgresql://clerk:secret@db.example/sales"},
         "a password in the URI would show in the process list and the shell's history; "
         "give it in PGPASSWORD or ~/.pgpass"},
        {{"tables", "postgresql://clerk:@db.example/sales"},
         "a password in the URI would show in the process list and the shell's history; "
         "give it in PGPASSWORD or ~/.pgpass"},
        {{"tables", "postgresql://clerk@db.example"},
         "the URI names no database: postgresql://clerk@db.example (postgresql://user@host:port/database)"},
        {{"tables", "postgresql://clerk@db.example/sales?sslmode=require"},
         "the URI takes no parameters: postgresql://clerk@db.example/sales?sslmode=require"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ToolResult r = runTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(firstLine(r.err).toStdString(), std::string("pelldrake-db: ") + c.message);
        EXPECT_TRUE(r.err.contains(QLatin1String("\nusage")));
        EXPECT_TRUE(r.out.isEmpty());
    }
    const ToolResult none = runTool({});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.startsWith(QLatin1String("usage:")));
}

TEST(CommandLine, HelpGoesToStandardOutputForAllOrOneCommand)
{
    const ToolResult all = runTool({QStringLiteral("--help")});
    EXPECT_EQ(all.code, 0);
    EXPECT_TRUE(all.err.isEmpty());
    for (const char *line : {"pelldrake-db tables SOURCE [--extensions]", "pelldrake-db dump SOURCE TABLE [--out FILE] [--yes]",
                             "pelldrake-db load SOURCE TABLE [--in FILE] [--yes]", "pelldrake-db export SOURCE TABLE [--out FILE]",
                             "--aliases FILE"})
        EXPECT_TRUE(all.out.contains(QLatin1String(line))) << line;

    // Anywhere after the command, even after a usage error's cause.
    const ToolResult dump = runTool({QStringLiteral("dump"), QStringLiteral("--frob"), QStringLiteral("--help")});
    EXPECT_EQ(dump.code, 0);
    EXPECT_TRUE(dump.out.startsWith(QLatin1String("usage: pelldrake-db dump SOURCE TABLE [--out FILE] [--yes] [--aliases FILE]")));
    EXPECT_TRUE(dump.out.contains(QLatin1String("Table_Dump/<alias>_<table>.txt")));
    EXPECT_FALSE(dump.out.contains(QLatin1String("--in")));
    EXPECT_TRUE(runTool({QStringLiteral("help"), QStringLiteral("load")}).out.contains(QLatin1String("--in FILE")));

    // After "--" it is an operand: a table may be called so.
    EXPECT_EQ(firstLine(runTool({QStringLiteral("tables"), QStringLiteral("--"), QStringLiteral("--help")}).err),
              QStringLiteral("pelldrake-db: unknown alias '--help': there is no alias registry ")
                  + pelldrake::engine::AliasRegistry::defaultPath());
}

TEST(CommandLine, SourcesThatAreNotThereAreInputErrorsAndNothingIsCreated)
{
    pelldrake::test::TempDir dir;
    pelldrake::test::ScopedCurrentDir cwd(dir.path());
    const QString registry = dir.filePath(QStringLiteral("aliases.ini"));
    const QString missing = dir.filePath(QStringLiteral("gone.sqlite"));
    writeBytes(registry, QStringLiteral("[Gone]\r\nDRIVER=SQLITE\r\nPATH=%1\r\n").arg(missing).toUtf8());
    const QString noRegistry = dir.filePath(QStringLiteral("none.ini"));

    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{"tables", "Nope", "--aliases", registry}, QStringLiteral("unknown alias 'Nope' in %1").arg(registry)},
        {{"tables", "Nope", "--aliases", noRegistry},
         QStringLiteral("unknown alias 'Nope': there is no alias registry %1").arg(noRegistry)},
        {{"dump", "gone", "t", "--aliases", registry}, // found however it is spelled
         QStringLiteral("Database file '%1' of alias 'Gone' does not exist.").arg(missing)},
        {{"tables", "sqlite:gone.sqlite"}, QStringLiteral("no SQLite database file 'gone.sqlite'")},
        {{"load", "sqlite:" + missing, "t"}, QStringLiteral("no SQLite database file '%1'").arg(missing)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ToolResult r = runTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, QStringLiteral("pelldrake-db: ") + c.message + QLatin1Char('\n'));
        EXPECT_FALSE(QFileInfo::exists(missing)); // never an empty database in its place
        EXPECT_FALSE(QFileInfo::exists(noRegistry));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Table_Dump"))));
}

} // namespace
