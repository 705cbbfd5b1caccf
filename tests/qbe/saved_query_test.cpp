/*
 * Checks how the criteria and sort order of a query become a small sectioned text and come back
 * from it. Grid rows pass through savedQueryFrom into a SavedQuery, which is serialized as
 * column=criterion lines and numbered order lines; parsing reverses this, and restoreCriteria lays
 * the result over the rows of a grid. The tests share no state and need neither server nor window.
 */
#include "qbe/saved_query.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qbe;

namespace {

// A row holds title, criterion, type letter and column reference, and only the last three matter
// here. The run of line breaks in the first criterion shrinks to one space and the ends are
// trimmed, because a value must fit on one line. Salario has no criterion and is dropped.
TEST(SavedQuery, FromGridKeepsRowsWithACriterion) {
    const CriteriaRows rows = {{"Nombre", "  ana%\r\n\r\nperez  ", "S", "E.NOM_EMPL"},
                               {"Salario", "", "I", "E.SAL_BASI"},
                               {"Ingreso", "dd/MM/yyyy", "D", "E.FEC_INGR"}};
    const SavedQuery q = savedQueryFrom(rows, {"E.NOM_EMPL - ASC", "E.SAL_BASI - DESC"});
    EXPECT_EQ(q.criteria, (QList<QPair<QString, QString>>{{"E.NOM_EMPL", "ana% perez"}, {"E.FEC_INGR", "dd/MM/yyyy"}}));
    EXPECT_EQ(q.order, (QStringList{"E.NOM_EMPL - ASC", "E.SAL_BASI - DESC"}));
    EXPECT_EQ(serializeSavedQuery(q), QByteArray("[SQL]\r\nE.NOM_EMPL=ana% perez\r\nE.FEC_INGR=dd/MM/yyyy\r\n\r\n"
                                                 "[ORDER]\r\n0=E.NOM_EMPL - ASC\r\n1=E.SAL_BASI - DESC\r\n"));
}

TEST(SavedQuery, NothingToSaveGivesNoKeys) {
    EXPECT_EQ(serializeSavedQuery(savedQueryFrom({{"Nombre", "", "S", "NOM"}}, {})), QByteArray());
}

// A value may contain an equals sign: NUM=a=b is split at the first one only. Quotes and accented
// letters come back unchanged.
TEST(SavedQuery, RoundTrip) {
    SavedQuery q;
    q.criteria = {{"E.NOM_EMPL", "= 'Peña'"},
                  {"COD_EMPL", "in (1, 2) "},
                  {"OBS", "\"quoted\""},
                  {"NUM", "a=b"},
                  {"EXP", "expr ( E.A > E.B )"}};
    q.order = {"E.NOM_EMPL - DESC", "COD_EMPL - ASC"};
    const SavedQuery back = parseSavedQuery(serializeSavedQuery(q));
    SavedQuery expected = q;
    expected.criteria[1].second = "in (1, 2)";  // stored trimmed
    EXPECT_EQ(back, expected);
}

// A missing file reads as an empty query, while writing into a missing folder throws instead of
// creating it.
TEST(SavedQuery, FileRoundTripAndMissingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(savedQueryName(2) + ".kqb");
    EXPECT_EQ(path.section('/', -1), QStringLiteral("SQL002.kqb"));
    SavedQuery q;
    q.criteria = {{"NOM", "ana%"}};
    q.order = {"NOM - ASC"};
    writeSavedQueryFile(path, q);
    EXPECT_EQ(readSavedQueryFile(path), q);
    EXPECT_EQ(readSavedQueryFile(dir.filePath("none.kqb")), SavedQuery());
    EXPECT_THROW(writeSavedQueryFile(dir.filePath("no/such/folder/x.kqb"), q), rtl::EOSError);
}

TEST(SavedQuery, DamagedOrForeignFileReadsWhatItCan) {
    const QByteArray text =
        "\xEF\xBB\xBFgarbage before any section\r\n"
        "orphan=1\r\n"
        "[sql]\n"
        "  E.NOM_EMPL =  ana%  \n"
        "no equals sign here\n"
        "=value without key\n"
        "; a comment\n"
        "e.nom_empl=second value loses\n"
        "[OTRA]\n"
        "X=1\n"
        "[ORDER\n"
        "0=lost - ASC\n"
        "[Order]\r"
        "5=B - DESC\r"
        "1=A - ASC\r"
        "1=A again - ASC\r"
        "\x00\x01\xFF binary tail";
    // Section names ignore case, a bare carriage return ends a line, and the first of two equal
    // keys wins. The header without its closing bracket opens no order section, so its entry is
    // lost.
    const SavedQuery q = parseSavedQuery(text);
    EXPECT_EQ(q.criteria, (QList<QPair<QString, QString>>{{"E.NOM_EMPL", "ana%"}}));
    EXPECT_EQ(q.criterion("e.NOM_EMPL"), QStringLiteral("ana%"));
    EXPECT_EQ(q.criterion("MISSING"), QString());
    // Entries keep their order in the file, so number 5 comes before number 1.
    EXPECT_EQ(q.order, (QStringList{"B - DESC", "A - ASC"}));
}

TEST(SavedQuery, Latin1FileFromTheOriginalPlatform) {
    // F1 followed by a letter is not valid UTF-8, so the text has to be read as Latin-1. The
    // literal is split because the compiler would take the following a as another hex digit.
    const QByteArray latin1 =
        "[SQL]\r\nNOM=Pe\xF1"
        "a\r\n";
    EXPECT_EQ(parseSavedQuery(latin1).criterion("NOM"), QString::fromUtf8("Peña"));
}

// Written out, A=B with value 1 would read back as key A with value B=1, and a key starting with a
// bracket would look like a section header.
TEST(SavedQuery, KeysTheFormatCannotHoldAreNotWritten) {
    SavedQuery q;
    q.criteria = {{"A=B", "1"}, {"[X", "2"}, {"", "3"}, {"OK", "4"}};
    EXPECT_EQ(parseSavedQuery(serializeSavedQuery(q)).criteria, (QList<QPair<QString, QString>>{{"OK", "4"}}));
}

TEST(SavedQuery, RestoreRewritesForeignDateMasks) {
    SavedQuery q;
    q.criteria = {{"FEC", "mm/dd/yyyy"}, {"NOM", "ana"}, {"FEC2", "31/12/2024"}, {"FEC3", "dd/MM/yyyy"}};
    const CriteriaRows rows = {{"", "", "D", "FEC"}, {"", "", "S", "NOM"}, {"", "", "D", "FEC2"}, {"", "", "D", "FEC3"}, {"", "", "I", "SAL"}};
    // The result runs parallel to the rows, so SAL, which has nothing saved, yields an empty text.
    // Only a date row holding a foreign mask is rewritten; the real date 31/12/2024 stays.
    RestoredCriteria r = restoreCriteria(q, rows, "dd/MM/yyyy", u'/');
    EXPECT_EQ(r.criteria, (QStringList{"dd/MM/yyyy", "ana", "31/12/2024", "dd/MM/yyyy", ""}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(q.criterion("FEC"), QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(q.criteria.size(), 4);  // missing keys are not added

    // The first call updated q itself, so a second pass finds nothing to change.
    r = restoreCriteria(q, rows, "dd/MM/yyyy", u'/');
    EXPECT_FALSE(r.changed);
}

TEST(SavedQuery, NamesCountInThreeDigits) {
    EXPECT_EQ(savedQueryName(1), QStringLiteral("SQL001"));
    EXPECT_EQ(savedQueryName(42), QStringLiteral("SQL042"));
    EXPECT_EQ(savedQueryName(123), QStringLiteral("SQL123"));
}

}  // namespace
