// The progress window: the colour of the main bar over runs of several
// lengths, the time texts, what the window shows through a run, the stop
// button, the details toggle, what it paints when (on a clock the test moves);
// and the month names.
#include "support/qt_app.h"
#include "platform/rtl/datetime.h"
#include "platform/vcl/application.h"
#include "support/avance.h"
#include "support/frminfop50_1.h"
#include "support/meses.h"
#include "support/frminfop50_1_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <map>

using support::ColorAvance;
using support::TFrmInfoP50_1;

namespace {

// The increment is 510 divided by the number of items: 255 steps for red to rise and 255 for green
// to fall. Four items give 127.5 and zero items give 0, so an empty run must not divide by zero.
struct ColorCase {
    int items;
    double increment;
    std::vector<std::pair<int, int>> afterEachItem;  // (red, green) after items 1..n
};
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.items << " items"; }

class ProgressColour : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ProgressColour, MovesFromGreenThroughYellowToRed) {
    const ColorCase& c = GetParam();
    ColorAvance color = ColorAvance::paraItems(c.items);
    EXPECT_DOUBLE_EQ(color.paso, c.increment);
    EXPECT_EQ(color.rojoEntero(), 0);
    EXPECT_EQ(color.verdeEntero(), 255);
    for (std::size_t i = 0; i < c.afterEachItem.size(); ++i) {
        // The item number passed in counts from 1 while the index counts from 0. The total goes
        // along with it, and the last item of a run must end with green at 0 whatever the rounding
        // before it.
        color.avanzar(int(i) + 1, c.items);
        EXPECT_EQ(color.rojoEntero(), c.afterEachItem[i].first) << "after item " << i + 1;
        EXPECT_EQ(color.verdeEntero(), c.afterEachItem[i].second) << "after item " << i + 1;
    }
}

// With 4 items red goes 127.5, 255 and then green goes 127.5, 0; the whole-number readings cut the
// half. With 3 items red reaches 170, a second step would pass 255, so red stays at 170 and green
// drops to 85, then 0. A single item goes straight to black, as its step of 510 never shows in
// red. The case with 0 items still advances once and must stay green.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressColour,
    ::testing::Values(ColorCase{4, 127.5, {{127, 255}, {255, 255}, {255, 127}, {255, 0}}},
                      ColorCase{3, 170.0, {{170, 255}, {170, 85}, {170, 0}}},
                      ColorCase{1, 510.0, {{0, 0}}},
                      ColorCase{2, 255.0, {{255, 255}, {255, 0}}},
                      ColorCase{0, 0.0, {{0, 255}}}),
    [](const ::testing::TestParamInfo<ColorCase>& i) { return std::to_string(i.param.items) + "Items"; });

TEST(TimeTexts, LastTimeDropsHoursAndElapsedDropsDays) {
    // A date-time value counts days, so one millisecond is 1/86400000. Many of the products below
    // have no exact double, and a conversion that cuts instead of rounding could show one
    // millisecond too few.
    const double ms = 1.0 / 86400000.0;
    EXPECT_EQ(support::textoUltimoTiempo(0), "0m:0s:0ms");
    EXPECT_EQ(support::textoUltimoTiempo((2 * 60000 + 3 * 1000 + 45) * ms), "2m:3s:45ms");
    // One hour, one minute, one second and 7 ms: the hour vanishes and is not added to the minutes
    // as 61m.
    EXPECT_EQ(support::textoUltimoTiempo((3600000 + 61000 + 7) * ms), "1m:1s:7ms");
    EXPECT_EQ(support::textoTiempoTranscurrido(0), "0h:00m:00s");
    EXPECT_EQ(support::textoTiempoTranscurrido((3 * 3600 + 4 * 60 + 5) * 1000 * ms), "3h:04m:05s");
    // One whole day is added and must disappear, leaving 12 hours and 5 seconds. Minutes and
    // seconds are padded to two digits here, the hours are not, and the last-time text pads
    // nothing.
    EXPECT_EQ(support::textoTiempoTranscurrido(1.0 + (12 * 3600 + 5) * 1000 * ms), "12h:00m:05s");
}

struct MonthCase {
    int month;
    const char* full;
    const char* shortName;
};
// GoogleTest finds this function through the argument's type and uses it to describe a failing
// case. Months out of range have an empty name, so a placeholder is printed for them.
void PrintTo(const MonthCase& c, std::ostream* os) { *os << c.month << " " << (*c.full ? c.full : "(none)"); }
class MonthNames : public ::testing::TestWithParam<MonthCase> {};
TEST_P(MonthNames, FullForCAndShortOtherwise) {
    const MonthCase& c = GetParam();
    // The type "C" alone selects the full name here; another letter and an empty type both fall
    // back to the short one.
    EXPECT_EQ(support::NombreMes(c.month, QStringLiteral("C")), QString::fromUtf8(c.full));
    EXPECT_EQ(support::NombreMes(c.month, QStringLiteral("A")), QString::fromUtf8(c.shortName));
    EXPECT_EQ(support::NombreMes(c.month, QString()), QString::fromUtf8(c.shortName));
}
// Months 0, 13 and -1 lie outside the year and give an empty text for both forms, so a caller gets
// no name instead of a read past the end of the names.
INSTANTIATE_TEST_SUITE_P(
    Months, MonthNames,
    ::testing::Values(MonthCase{1, "ENERO", "ENE"}, MonthCase{2, "FEBRERO", "FEB"}, MonthCase{3, "MARZO", "MAR"},
                      MonthCase{4, "ABRIL", "ABR"}, MonthCase{5, "MAYO", "MAY"}, MonthCase{6, "JUNIO", "JUN"},
                      MonthCase{7, "JULIO", "JUL"}, MonthCase{8, "AGOSTO", "AGO"}, MonthCase{9, "SEPTIEMBRE", "SEP"},
                      MonthCase{10, "OCTUBRE", "OCT"}, MonthCase{11, "NOVIEMBRE", "NOV"}, MonthCase{12, "DICIEMBRE", "DIC"},
                      MonthCase{0, "", ""}, MonthCase{13, "", ""}, MonthCase{-1, "", ""}),
    [](const ::testing::TestParamInfo<MonthCase>& i) {
        // Parameterised test names may hold just letters, digits and underscores, so the minus
        // sign is spelled out: -1 becomes MonthMinus1.
        return i.param.month < 0 ? "MonthMinus" + std::to_string(-i.param.month) : "Month" + std::to_string(i.param.month);
    });

// May tells the two forms apart, MAYO against MAY; the type letter is compared with its case.
TEST(MonthNames, LowerCaseCIsNotTheFullName) { EXPECT_EQ(support::NombreMes(5, QStringLiteral("c")), "MAY"); }

TEST(DateParts, YearAndMonthOfADate) {
    const rtl::TDateTime d = rtl::encodeDate(2024, 11, 30);
    EXPECT_EQ(support::AnioDeFecha(d), 2024);
    EXPECT_EQ(support::MesDeFecha(d), 11);
}

// ------------------------------------------------------------------ window

class ProgressWindow : public ::testing::Test {
protected:
    // Must stay ahead of the window: members are built in order of declaration, and a widget needs
    // the application object first.
    QApplication& app_ = zortest::QtApp::get();
    TFrmInfoP50_1 w;
};

TEST_F(ProgressWindow, StartsHiddenWithTheCaptionsOfTheDesign) {
    // Building the window does not open it; Inicializar does that at the start of a run.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Información del Proceso"));
    EXPECT_EQ(w.width(), 507);
    EXPECT_EQ(w.height(), 218);
    EXPECT_EQ(w.ui()->LMensaje->text(), "Mensaje del Proceso:");
    EXPECT_EQ(w.ui()->LUltimo->text(), "Ultimo Error:");
    EXPECT_EQ(w.ui()->LErrores->text(), QString::fromUtf8("Número de errores producidos:"));
    EXPECT_EQ(w.ui()->LUltimoT->text(), "Ultimo tiempo Registrado:");
    EXPECT_EQ(w.ui()->LTmpTrn->text(), "Tiempo Transcurrido:");
    EXPECT_EQ(w.ui()->GBTiempos->title(), QString::fromUtf8(" Estadísticas "));
    EXPECT_EQ(w.ui()->SBVerDetalles->text(), "&Ver Detalles");
    EXPECT_EQ(w.ui()->BDetenerProceso->text(), "Detener Proceso");
    EXPECT_EQ(w.ui()->BSalir->text(), "&Salir");
    for (QFrame* f : {w.ui()->PSuperior, w.ui()->PSuperior1, w.ui()->PInferior1}) EXPECT_TRUE(w.isAncestorOf(f)) << f->objectName().toStdString();
    EXPECT_TRUE(w.verDetalles());
}

TEST_F(ProgressWindow, TheStatisticsShowTheirLongestTextsWholeSideBySide) {
    // The last time has up to 59m:59s:999ms; the elapsed time up to 23h:59m:59s.
    const double ms = 1.0 / 86400000.0;
    // The longest value of each field before it wraps: hours are dropped from the last time, and
    // days from the elapsed time.
    const QString lastTime = support::textoUltimoTiempo((59 * 60000 + 59 * 1000 + 999) * ms);
    const QString elapsed = support::textoTiempoTranscurrido((23 * 3600 + 59 * 60 + 59) * 1000 * ms);
    // If the text had another form, the widths measured below would prove nothing, so the test
    // stops here.
    ASSERT_EQ(lastTime, "59m:59s:999ms");
    const std::pair<QLabel*, QString> row[] = {{w.ui()->LUltimoT, w.ui()->LUltimoT->text()},
                                               {w.ui()->LUltimoTiempo, lastTime},
                                               {w.ui()->LTmpTrn, w.ui()->LTmpTrn->text()},
                                               {w.ui()->LTiempoTranscurrido, elapsed}};
    // Holds the right edge of the label handled before, so the row has to be listed from left to
    // right. The positions are relative to each label's parent, and comparing them relies on the
    // four labels sharing one.
    int right = 0;
    for (const auto& [label, longest] : row) {
        const std::string name = label->objectName().toStdString();
        // Measures the text in the label's own font, so a change of font or size on the form is
        // caught as well as a narrower label.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(longest), label->width()) << name << ": " << longest.toStdString();
        EXPECT_GE(label->x(), right) << name << " overlaps the label before it";
        right = label->x() + label->width();
    }
    EXPECT_LE(right, w.ui()->PSuperior1->width());
}

TEST_F(ProgressWindow, ARunShowsItemsCountsAndColoursAndEndsBlue) {
    w.Inicializar(4, true);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.ui()->LItemActual->text(), "0 de 4");
    EXPECT_FALSE(w.ui()->BSalir->isEnabled());
    EXPECT_TRUE(w.ui()->BDetenerProceso->isEnabled());
    // This is the reset text, with two digits per field. It differs from what textoUltimoTiempo
    // gives for zero, "0m:0s:0ms", and that difference tells a reset from a measured time.
    EXPECT_EQ(w.ui()->LUltimoTiempo->text(), "00m:00s:00ms");
    EXPECT_EQ(w.ui()->LTiempoTranscurrido->text(), "0h:00m:00s");
    EXPECT_EQ(w.colorAvance(), QColor(0, 255, 0));

    // Four items step by 510 / 4 = 127.5, the same sequence as the four-item colour case above.
    const std::vector<QColor> esperado{QColor(127, 255, 0), QColor(255, 255, 0), QColor(255, 127, 0), QColor(255, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        // The "n de 4" counter moves when an item is named, while the bar moves when it is
        // finished. Between the two calls the text reads one more than the bar.
        w.NombreItemActual(QStringLiteral("TERCERO %1").arg(i + 1));
        EXPECT_EQ(w.ui()->LNombreItemActual->text(), QStringLiteral("TERCERO %1").arg(i + 1));
        EXPECT_EQ(w.ui()->LItemActual->text(), QStringLiteral("%1 de 4").arg(i + 1));
        // Two details are announced and one is finished, so the position of 1 shows that it counts
        // finished details and starts again from 0 with each item.
        w.IniciaDetalle(2);
        w.DetalleActual(QStringLiteral("EMPLEADO"));
        w.DetalleTerminado();
        EXPECT_EQ(w.posicionDetalle(), 1);
        w.ItemActualTerminado();
        EXPECT_EQ(w.posicionAvance(), i + 1);
        EXPECT_EQ(w.colorAvance(), esperado[std::size_t(i)]) << i;
    }
    w.MensajeDelProceso(QStringLiteral("Procesando Libranzas..."));
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "Procesando Libranzas...");
    // Finalizar swaps the two buttons: leaving becomes possible and stopping does not. It also
    // replaces the last message and turns both bars blue, whatever colour the run had reached.
    w.Finalizar();
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "PROCESO TERMINADO");
    EXPECT_TRUE(w.ui()->BSalir->isEnabled());
    EXPECT_FALSE(w.ui()->BDetenerProceso->isEnabled());
    EXPECT_EQ(w.colorAvance(), QColor(0, 0, 255));
    EXPECT_EQ(w.colorDetalle(), QColor(0, 0, 255));
    // click() does nothing on a disabled button, so the window closing also depends on Finalizar
    // having enabled this one.
    w.ui()->BSalir->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ProgressWindow, DetailBarTakesTheMainBarColour) {
    w.Inicializar(3, true);
    w.NombreItemActual(QStringLiteral("A"));
    w.ItemActualTerminado();  // red 170
    w.NombreItemActual(QStringLiteral("B"));
    // The detail bar has no colour scale of its own. With 3 items the step is 170, and after one
    // finished item the main bar stands at (170, 255, 0), which the detail bar copies.
    w.IniciaDetalle(1);
    EXPECT_EQ(w.maximoDetalle(), 1);
    w.DetalleTerminado();
    EXPECT_EQ(w.colorDetalle(), QColor(170, 255, 0));
}

TEST_F(ProgressWindow, ErrorsNameTheItemAndCount) {
    w.Inicializar(2, true);
    w.NombreItemActual(QStringLiteral("FONDO X"));
    // The error is prefixed with the item named last, so NombreItemActual has to come before it
    // for the text to point at the right one.
    w.UltimoError(QStringLiteral("sin cuenta"));
    EXPECT_EQ(w.ui()->LUltimoError->text(), "FONDO X: sin cuenta");
    EXPECT_EQ(w.ui()->LNumeroDeErroresProducidos->text(), "1");
    // An empty error clears the label but is not an error: the count stays at 1.
    w.UltimoError(QString());
    EXPECT_EQ(w.ui()->LUltimoError->text(), "");
    EXPECT_EQ(w.numeroDeErrores(), 1);
    // A second phase without reset keeps the count; a reset clears it.
    w.Inicializar(1, false);
    EXPECT_EQ(w.numeroDeErrores(), 1);
    EXPECT_EQ(w.ui()->LNumeroDeErroresProducidos->text(), "1");
    w.Inicializar(1, true);
    EXPECT_EQ(w.numeroDeErrores(), 0);
    EXPECT_EQ(w.ui()->LNumeroDeErroresProducidos->text(), "0");
}

TEST_F(ProgressWindow, StopKeepsItsMessageUntilTheEndAndOnlyAResetClearsTheFlag) {
    w.Inicializar(3, true);
    w.NombreItemActual(QStringLiteral("A"));
    w.ui()->BDetenerProceso->click();
    EXPECT_FALSE(w.ContinuarProceso());
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    // After a stop, neither a new message nor Finalizar may replace the notice. The process can go
    // on reporting until its loop asks ContinuarProceso, and the user has to see that the click
    // was taken.
    w.MensajeDelProceso(QStringLiteral("Procesando Aportes..."));
    w.Finalizar();
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    EXPECT_TRUE(w.ui()->BSalir->isEnabled());
    // A process with several phases calls Inicializar again between them. Keeping the flag without
    // a reset lets a stop in one phase end the later ones too.
    w.Inicializar(2, false);
    EXPECT_FALSE(w.ContinuarProceso());
    w.Inicializar(2, true);
    EXPECT_TRUE(w.ContinuarProceso());
}

TEST_F(ProgressWindow, SecondPhaseWithoutResetKeepsTheTimes) {
    w.Inicializar(1, true);
    w.NombreItemActual(QStringLiteral("A"));
    w.ItemActualTerminado();
    w.Inicializar(1, false);
    // The times of the first phase stay on screen (a reset writes "00m:00s:00ms").
    w.NombreItemActual(QStringLiteral("B"));
    // The item counter starts again with the phase even without a reset; the error count, the stop
    // flag and the times are what carry over.
    EXPECT_EQ(w.ui()->LItemActual->text(), "1 de 1");
    // textoUltimoTiempo writes zero as "0m:0s:0ms", so even a first item too quick to measure
    // differs from the reset text.
    EXPECT_NE(w.ui()->LUltimoTiempo->text(), "00m:00s:00ms");
}

TEST_F(ProgressWindow, DetailsToggleHidesBothPanelsAndShrinksByTheirHeights) {
    auto* sup = w.ui()->PSuperior;
    auto* sup1 = w.ui()->PSuperior1;
    auto* tiempos = w.ui()->GBTiempos;
    // The heights are read before the click because the toggle changes them, and the expected
    // sizes are worked out from the original ones.
    const int h = w.height(), ht = tiempos->height(), a = sup->height(), a1 = sup1->height();
    // isVisible() is false for children of a hidden window, so without this call the checks on the
    // hidden panels would pass for the wrong reason.
    w.show();
    w.ui()->SBVerDetalles->click();
    EXPECT_FALSE(w.verDetalles());
    EXPECT_FALSE(sup->isVisible());
    EXPECT_FALSE(sup1->isVisible());
    // The window loses the height of both panels but the statistics box loses just that of
    // PSuperior1. Taking both off the box, or one off the window, would leave a gap or cut off the
    // exit button.
    EXPECT_EQ(w.height(), h - a - a1);
    EXPECT_EQ(tiempos->height(), ht - a1);
    EXPECT_LE(w.ui()->BSalir->geometry().bottom(), w.height());
    // The second click must restore the exact heights; a rounding or a size read after hiding
    // would make the window drift with repeated toggles.
    w.ui()->SBVerDetalles->click();
    EXPECT_TRUE(w.verDetalles());
    EXPECT_TRUE(sup->isVisible());
    EXPECT_EQ(w.height(), h);
    EXPECT_EQ(tiempos->height(), ht);
}

TEST_F(ProgressWindow, EmployeeItemWritesTheIdWithoutDecimals) {
    w.Inicializar(1, true);
    // The id arrives as a double. Qt's default number format keeps six significant digits and
    // would give 7.91235e+07, so the window has to format it with no exponent and no decimals.
    w.EmpleadoActual(79123456.0, QStringLiteral("PEREZ ANA"));
    EXPECT_EQ(w.ui()->LNombreItemActual->text(), "79123456   PEREZ ANA");
}

// ------------------------------------------------------------------ pace

// The window on a clock the test moves: what it writes into its controls and
// paints while the process reports details, items and messages.
class ProgressPace : public ::testing::Test {
protected:
    // The window receives the address of a static function, which has no fixture to read from, so
    // the time is static too. It therefore outlives a test, and SetUp sets it again.
    static inline std::int64_t nowMs = 0;
    static std::int64_t clock() { return nowMs; }

    // Counts the paints of the watched controls.
    struct Paints : QObject {
        std::map<QObject*, int> count;
        // Returning false passes the event on, so the control still paints and the count does not
        // change what is being measured.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count[o];
            return false;
        }
    };

    void SetUp() override {
        nowMs = 1'000'000;
        // The clock goes in before a test calls Inicializar, so that the times the window notes
        // during a run come from the test and not from the real clock.
        w.setClock(&ProgressPace::clock);
        // Paints are counted for these six controls alone. For another control painted() would
        // answer 0, since the map creates a missing entry with that value.
        for (QWidget* c : std::initializer_list<QWidget*>{w.ui()->LNombreItemActual, w.ui()->LItemActual, w.ui()->LNombreDetalleActual,
                                                          w.ui()->LMensajeDelProceso, w.ui()->GBarraDetalle, w.ui()->GBarraDeAvance})
            c->installEventFilter(&paints);
    }
    int painted(QWidget* c) { return paints.count[c]; }

    QApplication& app_ = zortest::QtApp::get();
    TFrmInfoP50_1 w;
    // Declared last, so it is destroyed before the window. Qt drops a destroyed event filter by
    // itself, and the window's own teardown no longer reaches it.
    Paints paints;
};

TEST_F(ProgressPace, DetailsReachTheScreenOncePerRefreshNotOncePerCall) {
    w.Inicializar(2, true);
    w.NombreItemActual(QStringLiteral("FONDO A"));
    w.IniciaDetalle(5000);
    // The calls above have already painted, so the test keeps these counts and compares
    // differences.
    const int namePaints = painted(w.ui()->LNombreDetalleActual), barPaints = painted(w.ui()->GBarraDetalle);
    // Thousands of details within one refresh period: kept, not written nor painted.
    for (int i = 1; i <= 3000; ++i) {
        w.DetalleActual(QStringLiteral("EMPLEADO %1").arg(i));
        w.DetalleTerminado();
    }
    // The window's own position has moved to 3000 while the bar and the label still hold what they
    // had at the start. Callers must read progress from posicionDetalle, not from the control.
    EXPECT_EQ(w.posicionDetalle(), 3000);
    EXPECT_EQ(w.ui()->LNombreDetalleActual->text(), "");
    EXPECT_EQ(w.ui()->GBarraDetalle->value(), 0);
    EXPECT_EQ(painted(w.ui()->LNombreDetalleActual), namePaints);
    EXPECT_EQ(painted(w.ui()->GBarraDetalle), barPaints);
    // Once the period has passed, the next call writes and paints what the
    // window holds: the new name, the details done and the main bar's colour.
    nowMs += 40;
    // DetalleActual is the call that finds the period over and refreshes. The bar gets 3000
    // because detail 3001 is not finished yet, and the DetalleTerminado that follows falls inside
    // the new period and writes nothing.
    w.DetalleActual(QStringLiteral("EMPLEADO 3001"));
    w.DetalleTerminado();
    EXPECT_EQ(w.ui()->LNombreDetalleActual->text(), "EMPLEADO 3001");
    EXPECT_EQ(w.ui()->GBarraDetalle->maximum(), 5000);
    EXPECT_EQ(w.ui()->GBarraDetalle->value(), 3000);
    EXPECT_EQ(w.ui()->GBarraDetalle->palette().color(QPalette::Highlight), w.colorAvance());
    EXPECT_EQ(painted(w.ui()->LNombreDetalleActual), namePaints + 1);
    EXPECT_EQ(painted(w.ui()->GBarraDetalle), barPaints + 1);
    // The end writes the rest at once, with no time passing: full bars, blue.
    for (int i = 3002; i <= 5000; ++i) {
        w.DetalleActual(QStringLiteral("EMPLEADO %1").arg(i));
        w.DetalleTerminado();
    }
    w.ItemActualTerminado();
    w.Finalizar();
    EXPECT_EQ(w.ui()->LNombreDetalleActual->text(), "EMPLEADO 5000");
    EXPECT_EQ(w.ui()->GBarraDetalle->value(), 5000);
    EXPECT_EQ(w.ui()->GBarraDeAvance->maximum(), 2);
    // One of the two items was finished, so the main bar stays at 1 of 2: Finalizar changes its
    // colour, not its position.
    EXPECT_EQ(w.ui()->GBarraDeAvance->value(), 1);
    for (QProgressBar* b : {w.ui()->GBarraDetalle, w.ui()->GBarraDeAvance}) EXPECT_EQ(b->palette().color(QPalette::Highlight), QColor(0, 0, 255));
    // One paint for the refresh after 40 ms and one for the end; the 1999 details between them
    // added none.
    EXPECT_EQ(painted(w.ui()->LNombreDetalleActual), namePaints + 2);
    EXPECT_EQ(painted(w.ui()->GBarraDetalle), barPaints + 2);
}

TEST_F(ProgressPace, EachDetailIsAnnouncedToItsListenersEvenBetweenRefreshes) {
    w.Inicializar(1, true);
    w.NombreItemActual(QStringLiteral("FONDO A"));
    w.IniciaDetalle(3);
    QStringList heard;
    // The signal must be sent on each call, not with the refresh: the clock never moves here, so a
    // signal tied to painting would miss names.
    auto c = QObject::connect(&w, &TFrmInfoP50_1::detalleIniciado, &w, [&](const QString& n) { heard << n; });
    for (const char* n : {"ANA", "LUIS", "EVA"}) {
        w.DetalleActual(QString::fromLatin1(n));
        w.DetalleTerminado();
    }
    // The lambda holds a reference to a local list that is gone before the window is. Cutting the
    // connection ends that use, and "NADIE" shows that nothing is heard afterwards.
    QObject::disconnect(c);
    w.DetalleActual(QStringLiteral("NADIE"));
    EXPECT_EQ(heard, (QStringList{"ANA", "LUIS", "EVA"}));
}

TEST_F(ProgressPace, TheStopButtonIsHeardAtTheNextRefresh) {
    w.Inicializar(1, true);
    w.NombreItemActual(QStringLiteral("FONDO A"));
    w.IniciaDetalle(100);
    // A click waiting in the queue, as a user's is while the process runs.
    QPushButton* stop = w.ui()->BDetenerProceso;
    const QPointF at = QRectF(stop->rect()).center();
    // postEvent leaves the event in the queue and takes ownership of it, hence the new. Nothing
    // happens until the window itself processes events, which a direct click() would not test.
    QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonPress, at, stop->mapToGlobal(at), Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
    // A release inside the button completes the click. The held buttons are none by now, while the
    // button that changed is still the left one.
    QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonRelease, at, stop->mapToGlobal(at), Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
    w.DetalleActual(QStringLiteral("EMPLEADO 1"));
    w.DetalleTerminado();
    // The clock has not moved, so no refresh was due, the queue was not read and the click is
    // still waiting.
    EXPECT_TRUE(w.ContinuarProceso());
    nowMs += 40;
    // With 40 ms gone this call refreshes, and the pending click is delivered inside it. A process
    // that checks ContinuarProceso after a detail therefore learns of the stop within about one
    // period.
    w.DetalleActual(QStringLiteral("EMPLEADO 2"));
    EXPECT_FALSE(w.ContinuarProceso());
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    w.DetalleTerminado();
    w.ItemActualTerminado();
    w.Finalizar();
    EXPECT_EQ(w.ui()->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
}

// Messages skip the refresh period: the clock stands still throughout this test, yet the new text
// has to be painted before the call returns.
TEST_F(ProgressPace, AMessageIsPaintedAtOnce) {
    w.Inicializar(3, true);
    const int before = painted(w.ui()->LMensajeDelProceso);
    w.MensajeDelProceso(QStringLiteral("Procesando Libranzas..."));
    EXPECT_EQ(painted(w.ui()->LMensajeDelProceso), before + 1);
    // The same message again paints nothing.
    w.MensajeDelProceso(QStringLiteral("Procesando Libranzas..."));
    EXPECT_EQ(painted(w.ui()->LMensajeDelProceso), before + 1);
}

// The first item, and an item after one that took a refresh period or more,
// is painted at once; an item after a quick one waits for the period.
TEST_F(ProgressPace, ItemsOfASlowProcessArePaintedAtOnceQuickOnesAtTheRate) {
    struct Step {
        int afterMs;  // since the item before
        bool paintedAtOnce;
    };
    // Counted from the item painted last, the waits are 10, 20 and 45 ms, then 45, then 5, 35 and
    // 75. Those of 35 ms or less are held back and those of 45 or more are painted, which fits a
    // period that is over after 40 ms. The fourth item is painted although it came 25 ms after the
    // third, because the waits add up.
    const std::vector<Step> steps{{0, true}, {10, false}, {10, false}, {25, true}, {45, true}, {5, false}, {30, false}, {40, true}};
    w.Inicializar(int(steps.size()), true);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        nowMs += steps[i].afterMs;
        const int before = painted(w.ui()->LItemActual);
        w.NombreItemActual(QStringLiteral("TERCERO %1").arg(i + 1));
        // The text is set for each item even when its painting waits, so the label never holds an
        // old number.
        EXPECT_EQ(w.ui()->LItemActual->text(), QStringLiteral("%1 de %2").arg(i + 1).arg(steps.size())) << i;
        EXPECT_EQ(painted(w.ui()->LItemActual) > before, steps[i].paintedAtOnce) << "item " << i + 1;
        w.ItemActualTerminado();
    }
}

}  // namespace
