/*
 * Checks that db::RowStore gives back the cells it was handed with type and value intact, and that
 * a db::ClientDataSet answers correctly over stored rows. The first three tests drive the store
 * directly: clear(width) sets the column count, append hands out an id, and row, cell, text and
 * type read by that id. The last test goes through the data set alone, in one sequence where later
 * steps rely on the records and the current row left by earlier ones.
 */
#include "platform/db/clientdataset.h"
#include "platform/db/rowstore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using db::RowStore;
using rtl::Variant;
using rtl::VarType;

namespace {

// Every kind of cell a row can hold, with the values at the edges of each.
std::vector<Variant> everyKind() {
    // The positions matter: EachCellReadsBackWithItsTypeAndValue reads index 7 (-0.0), 11 (null
    // text) and 12 (empty text) by number, so new kinds go at the end.
    return {Variant(),
            Variant::null(),
            Variant(true),
            Variant(false),
            Variant(std::int16_t(-32768)),
            Variant(std::int32_t(2147483647)),
            Variant(std::int64_t(std::numeric_limits<std::int64_t>::min())),
            Variant(-0.0),
            Variant(1e300),
            Variant(rtl::Currency{-123456789}),
            Variant::dateTime(45292.75),
            Variant(QString()),
            Variant(QString(QLatin1String(""))),
            Variant(QStringLiteral("Añez Pérez")),
            Variant(QByteArray("\x00\x01", 2)),
            Variant(rtl::VariantArray{Variant(1), Variant(QStringLiteral("x"))})};
}

}  // namespace

TEST(RowStore, EachCellReadsBackWithItsTypeAndValue) {
    const auto cells = everyKind();
    RowStore s;
    s.clear(cells.size());
    // Over several blocks, so that rows past the first block are read too.
    std::vector<std::int64_t> ids;
    for (int k = 0; k < 2500; ++k) ids.push_back(s.append(cells));
    for (std::int64_t id : {ids.front(), ids[1023], ids[1024], ids.back()}) {
        const auto row = s.row(id);
        ASSERT_EQ(row.size(), cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "row " << id << ", cell " << c);
            EXPECT_EQ(row[c].type(), cells[c].type());
            EXPECT_TRUE(row[c] == cells[c]);
            EXPECT_EQ(s.type(id, c), cells[c].type());
        }
    }
    // A null text and an empty one stay apart; -0 keeps its sign.
    EXPECT_TRUE(s.cell(ids[7], 11).toString().isNull());
    // QString's own == treats null and empty text as equal, and -0.0 == 0.0 holds, so these cells
    // need checks beyond equality.
    EXPECT_FALSE(s.cell(ids[7], 12).toString().isNull());
    EXPECT_TRUE(std::signbit(s.cell(ids[7], 7).toDouble()));
}

TEST(RowStore, ShortAndLongRowsAssignAndErase) {
    RowStore s;
    s.clear(3);
    // The width is 3: the fourth cell, 99, is dropped here, and the one-cell row below is filled
    // up with two unset cells.
    const auto a = s.append({Variant(1), Variant(QStringLiteral("uno")), Variant(2.5), Variant(99)});
    const auto b = s.append({Variant(2)});
    EXPECT_EQ(s.row(a), (std::vector<Variant>{Variant(1), Variant(QStringLiteral("uno")), Variant(2.5)}));
    EXPECT_EQ(s.row(b), (std::vector<Variant>{Variant(2), Variant(), Variant()}));
    s.assign(a, {Variant::null(), Variant(QStringLiteral("dos")), Variant(std::int64_t(7))});
    EXPECT_EQ(s.row(a), (std::vector<Variant>{Variant::null(), Variant(QStringLiteral("dos")), Variant(std::int64_t(7))}));
    // Erasing empties the cells but keeps the slot: the id still reads and size() stays 2.
    s.erase(b);
    EXPECT_EQ(s.row(b), (std::vector<Variant>{Variant(), Variant(), Variant()}));
    EXPECT_EQ(s.size(), 2u);
    s.clear(2);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.width(), 2u);
}

// A text repeated down a column is kept once; the rows still read their own.
TEST(RowStore, RepeatedTextsReadBackEqual) {
    RowStore s;
    s.clear(2);
    const QString shared = QStringLiteral("GÓMEZ ANA");
    // Column 0 mixes one shared text with a distinct one at each multiple of 7; column 1 changes
    // every 100 rows, giving 30 texts of 100 rows each.
    for (int k = 0; k < 3000; ++k)
        s.append({Variant(k % 7 == 0 ? QStringLiteral("otro %1").arg(k) : shared), Variant(QString(shared).append(QString::number(k / 100)))});
    for (std::int64_t id = 0; id < 3000; ++id) {
        ASSERT_EQ(s.text(id, 0), id % 7 == 0 ? QStringLiteral("otro %1").arg(id) : shared);
        ASSERT_EQ(s.text(id, 1), shared + QString::number(id / 100));
    }
}

// The data set on the store: order, locate, lookup, edit and filter still
// answer from the stored cells.
TEST(RowStore, DataSetOrdersFindsAndEditsStoredRows) {
    db::ClientDataSet ds;
    ds.setName(QStringLiteral("CdsPrueba"));
    ds.fieldDefs().add(QStringLiteral("COD"), db::FieldType::Float);
    ds.fieldDefs().add(QStringLiteral("NOM"), db::FieldType::String, 20);
    ds.fieldDefs().add(QStringLiteral("CNT"), db::FieldType::LargeInt);
    ds.setIndexFieldNames(QStringLiteral("NOM;COD"));
    ds.createDataSet();
    const char* names[] = {"pera", "Manzana", "pera", "higo", "manzana"};
    for (int k = 0; k < 5; ++k) ds.appendRecord({double(5 - k), QString::fromLatin1(names[k]), std::int64_t(k)});
    QStringList order;
    for (ds.first(); !ds.eof(); ds.next()) order << ds.fieldByName(QStringLiteral("NOM")).asString() + ds.fieldByName(QStringLiteral("COD")).asString();
    // Capitals sort before small letters, so Manzana leads; the two pera rows tie on NOM and fall
    // back to COD, 3 before 5.
    EXPECT_EQ(order, (QStringList{"Manzana4", "higo2", "manzana1", "pera3", "pera5"}));
    // The second argument names the descending fields, so the row with CNT 4 comes first.
    ds.setIndexFieldNames(QStringLiteral("CNT"), QStringLiteral("CNT"));
    ds.first();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("CNT")).asLargeInt(), 4);
    EXPECT_TRUE(ds.locate(QStringLiteral("NOM"), Variant(QStringLiteral("HIGO")), db::CaseInsensitive));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("COD")).asFloat(), 2.0);
    ds.edit();
    ds.fieldByName(QStringLiteral("NOM")).setAsString(QStringLiteral("uva"));
    ds.post();
    EXPECT_EQ(ds.lookup(QStringLiteral("COD"), Variant(2.0), QStringLiteral("NOM")).toString(), QStringLiteral("uva"));
    // CNT 3 and 4 pass; the row just renamed to uva is the one with CNT 3.
    ds.setFilter(QStringLiteral("CNT > 2"));
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 2);
}
