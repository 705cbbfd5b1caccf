/*
 * Answers questions about the report kinds by walking or indexing kReportKinds, so labels,
 * component names and messages follow the table without changes here.
 */
#include "report/report_kinds.h"

#include "platform/rtl/exceptions.h"

#include <QStringList>

namespace report {

ReportKind kindOrRaise(int index) {
    // With five kinds in the table, 0 to 4 are accepted, while -1 and 5 raise.
    if (const std::optional<ReportKind> k = kindFromIndex(index)) return *k;
    throw rtl::Exception(QStringLiteral("Tipo de reporte fuera de rango: %1").arg(index));
}

QStringList kindLabels() {
    QStringList out;
    for (const ReportKindInfo& k : kReportKinds) out << QString::fromUtf16(k.label);
    return out;
}

QString componentName(ReportKind k) { return QString::fromUtf16(kindInfo(k).component); }

namespace {

// "a", "a y b", "a, b y c" (with the conjunction given).
QString enumerate(QStringList items, const QString& conjuncion) {
    // value(0) gives an empty text for an empty list, where at(0) would not be allowed.
    if (items.size() < 2) return items.value(0);
    const QString ultimo = items.takeLast();
    return items.join(QStringLiteral(", ")) + u' ' + conjuncion + u' ' + ultimo;
}

QStringList withLists(bool porIndice) {
    QStringList out;
    // Table order decides the order in the text: indexes 1 and 4 become "1 o 4".
    for (const ReportKindInfo& k : kReportKinds)
        if (k.perThirdPartyLists) out << (porIndice ? QString::number(kindIndex(k.kind)) : QString::fromUtf16(k.label));
    return out;
}

}  // namespace

QString kindsWithListsLabels() { return enumerate(withLists(false), QStringLiteral("y")); }
QString kindsWithListsIndexes() { return enumerate(withLists(true), QStringLiteral("o")); }
QString noListsMessage() { return QString::fromUtf16(kMsgNoLists).arg(kindsWithListsLabels()); }

}  // namespace report
