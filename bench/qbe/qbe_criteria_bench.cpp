// Prints, for cells of 40 KB, 200 KB and 1 MB of several shapes, the best of
// five times of the translation of one criterion (AsignarSQL, which runs the
// raw-expression test, the parenthesis check and the text rules) and of the
// raw-expression test alone, in milliseconds. The goal: well under 50 ms for
// a 1 MB cell. With --pattern it also times, once and on the 40 KB cells
// only, the same test done by the PCRE2 pattern \bexpr\b\s*\(.*\)$, which a
// backtracking engine runs in quadratic time.
//   qbe_criteria_bench [repetitions] [--pattern]
#include "platform/rtl/exceptions.h"
#include "qbe/criteria_translator.h"
#include "qbe/pcre_pattern.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace qbe;

namespace {

QString repeat(const QString& unit, qsizetype size) {
    QString s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

double bestMs(int reps, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    bool pattern = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pattern")) pattern = true;
        else
            reps = std::max(1, std::atoi(argv[i]));
    }
    const Pattern regex(QStringLiteral(R"(\bexpr\b\s*\(.*\)$)"));
    struct Shape {
        const char* name;
        const char* type;
        std::function<QString(qsizetype)> make;
    } const shapes[] = {
        {"expr( repeated, never closed", "I", [](qsizetype n) { return repeat(QStringLiteral("expr("), n); }},
        {"expr( repeated, ) before the end", "I", [](qsizetype n) { return repeat(QStringLiteral("expr("), n) + QStringLiteral(")x"); }},
        {"expr( repeated, closed at the end", "I", [](qsizetype n) { return repeat(QStringLiteral("expr("), n) + u')'; }},
        {"one expr( ... ) around a literal", "I",
         [](qsizetype n) { return QStringLiteral("expr(E.SAL = '") + repeat(QStringLiteral("x"), n) + QStringLiteral("')"); }},
        {"expr words and blanks", "S", [](qsizetype n) { return repeat(QStringLiteral("expr   "), n) + QStringLiteral("(1)"); }},
        {"plain text (like pattern)", "S", [](qsizetype n) { return repeat(QStringLiteral("perez "), n); }},
        {"operator and balanced parentheses", "I",
         [](qsizetype n) { return QStringLiteral("IN (") + repeat(QStringLiteral("(1),"), n) + QStringLiteral("(2))"); }},
    };
    std::printf("%-38s %10s %14s %14s%s\n", "cell", "size", "AsignarSQL ms", "expr test ms", pattern ? "     PCRE2 ms" : "");
    for (const Shape& shape : shapes) {
        for (qsizetype size : {qsizetype(40) << 10, qsizetype(200) << 10, qsizetype(1) << 20}) {
            const QString cell = shape.make(size);
            Catalogue catalogue{{QStringLiteral("SAL"), QStringLiteral("Salario"), QString::fromLatin1(shape.type), {}}};
            TranslationInput in;
            in.rows.append({QStringLiteral("Salario"), cell, QString::fromLatin1(shape.type), QStringLiteral("SAL")});
            in.count = 1;
            in.qualifier = QStringLiteral("E");
            in.dateMask = QStringLiteral("dd/MM/yyyy");
            volatile qsizetype sink = 0;
            const double translate = bestMs(reps, [&] {
                try {
                    sink = sink + AsignarSQL(catalogue, in).size();
                } catch (const rtl::Exception& e) {
                    sink = sink + e.message().size();
                }
            });
            const QString trimmed = cell.trimmed();
            const double rawTest = bestMs(reps, [&] { sink = sink + (isRawExpression(trimmed) ? 1 : 0); });
            std::printf("%-38s %9lldK %14.2f %14.2f", shape.name, static_cast<long long>(cell.size() / 1024), translate,
                        rawTest);
            if (pattern && size == (qsizetype(40) << 10))
                std::printf(" %13.2f", bestMs(1, [&] { sink = sink + (regex.matches(trimmed) ? 1 : 0); }));
            std::printf("\n");
        }
    }
    return 0;
}
