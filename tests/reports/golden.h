#pragma once
// Golden page texts: a layout and its JSON data rendered to PDF, read back
// with `pdftotext -layout` under a fixed locale and compared with the
// LAYOUT.golden.txt kept beside the layout.
//
// To regenerate the goldens after a change that is meant:
//   ZOR_UPDATE_GOLDEN=1 ctest --test-dir build -R GoldenPages
// and review the difference of the .golden.txt files before committing.
#include "helpers.h"

#include "platform/reports/output.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace zortest {

struct GoldenResult {
    bool ok = false;
    QString message;  // what went wrong, or where the texts part
};

// The instant [DATE] and [TIME] print in golden outputs.
inline QDateTime goldenNow() { return QDateTime(QDate(2024, 3, 15), QTime(9, 30, 0)); }

// The text pdftotext reads from `pdf`, lines stripped of trailing blanks.
inline QString pdfText(const QString& pdf, QString* error) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("pdftotext failed (%1): %2").arg(p.errorString(), QString::fromUtf8(p.readAllStandardError()));
        return {};
    }
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    for (QString& l : lines)
        while (!l.isEmpty() && l.back().isSpace() && l.back() != QChar('\f')) l.chop(1);
    return lines.join('\n');
}

inline QString goldenPath(const QString& layout) {
    QFileInfo fi(layout);
    return fi.path() + "/" + fi.completeBaseName() + ".golden.txt";
}

// Renders `layout` with `data` under the default format settings and the
// fixed instant, and compares (or, with ZOR_UPDATE_GOLDEN set, rewrites) the golden.
inline GoldenResult checkGolden(const QString& layout, const QString& data) {
    ensureApp();
    GoldenResult res;
    auto report = reports::Report::load(layout);
    reports::JsonDataFile file = reports::JsonDataFile::load(data);
    for (auto& [n, ds] : file.dataSets) report->setDataSet(n, ds.get());
    report->OnGetValue = [&file](const QString& name, rtl::Variant& v) {
        for (auto& [n, val] : file.variables)
            if (n == name) v = val;
    };
    report->setNow(goldenNow());
    QTemporaryDir dir;
    const QString pdf = dir.filePath("golden.pdf");
    reports::exportPdf(report->prepare(rtl::FormatSettings{}), pdf);
    QString error;
    const QString actual = pdfText(pdf, &error);
    if (!error.isEmpty()) {
        res.message = error;
        return res;
    }
    const QString path = goldenPath(layout);
    if (qEnvironmentVariableIsSet("ZOR_UPDATE_GOLDEN")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            res.message = "cannot write " + path;
            return res;
        }
        f.write(actual.toUtf8());
        res.ok = true;
        res.message = "rewrote " + path;
        return res;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        res.message = "no golden " + path + " (ZOR_UPDATE_GOLDEN=1 writes it)";
        return res;
    }
    const QString expected = QString::fromUtf8(f.readAll());
    if (expected == actual) {
        res.ok = true;
        return res;
    }
    const QStringList e = expected.split('\n'), a = actual.split('\n');
    for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i) {
        const QString el = i < e.size() ? e[i] : "<end>", al = i < a.size() ? a[i] : "<end>";
        if (el != al) {
            res.message = QStringLiteral("%1 differs at line %2:\n  golden: %3\n  actual: %4").arg(path).arg(i + 1).arg(el, al);
            break;
        }
    }
    return res;
}

}  // namespace zortest
