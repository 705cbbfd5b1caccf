#include "report/report_kinds.h"

#include "platform/rtl/exceptions.h"

#include <QStringList>

namespace report {

ReportKind kindOrRaise(int index) {
    if (const std::optional<ReportKind> k = kindFromIndex(index)) return *k;
    throw rtl::Exception(QStringLiteral("Tipo de reporte fuera de rango: %1").arg(index));
}

QStringList kindLabels() {
    QStringList out;
    for (const ReportKindInfo& k : kReportKinds) out << QString::fromUtf16(k.label);
    return out;
}

QString componentName(ReportKind k) { return QString::fromUtf16(kindInfo(k).component); }

}  // namespace report
