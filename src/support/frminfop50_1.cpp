#include "support/frminfop50_1.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/vcl/application.h"
#include "platform/vcl/guard.h"
#include "ui_frminfop50_1.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <ctime>

namespace support {

namespace {
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

// A monotonic clock in milliseconds; the coarse one is read without asking
// the hardware, and its few milliseconds of resolution pace paints well.
std::int64_t monotonicMs() {
    timespec t{};
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
#else
    clock_gettime(CLOCK_MONOTONIC, &t);
#endif
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A bar that already has its own palette in the colour is left as it is,
// without copying the palette.
void paintBar(QProgressBar* b, const QColor& c) {
    if (b->testAttribute(Qt::WA_SetPalette) && b->palette().color(QPalette::Highlight) == c) return;
    QPalette p = b->palette();
    p.setColor(QPalette::Highlight, c);
    b->setPalette(p);
}

// The bar's range, position and colour. A bar paints itself at once when its
// position moves by a percent; here it is only marked for the next paint, so
// that the window's changes are painted together.
void setBar(QProgressBar* b, int pos, int max, const QColor& c) {
    // A bar whose maximum is 0 would show Qt's busy animation; keep it empty.
    const int top = std::max(1, max), value = std::clamp(pos, 0, top);
    if (b->maximum() == top && b->value() == value && b->testAttribute(Qt::WA_SetPalette) &&
        b->palette().color(QPalette::Highlight) == c)
        return;
    b->setUpdatesEnabled(false);
    b->setRange(0, top);
    b->setValue(value);
    paintBar(b, c);
    b->setUpdatesEnabled(true);
}
}  // namespace

TFrmInfoP50_1::TFrmInfoP50_1(QWidget* parent)
    : vcl::Form(parent), ui_(std::make_unique<Ui::FrmInfoP50_1>()), clock_(&monotonicMs) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmInfoP50_1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(507, 218);
    progressColour_ = detailColour_ = kGreen;
    setBar(ui_->GBarraDeAvance, 0, 0, kGreen);
    setBar(ui_->GBarraDetalle, 0, 0, kGreen);
    vcl::connectGuarded(ui_->BDetenerProceso, &QPushButton::clicked, this, [this] { BDetenerProcesoClick(); });
    vcl::connectGuarded(ui_->SBVerDetalles, &QPushButton::clicked, this, [this] { SBVerDetallesClick(); });
    vcl::connectGuarded(ui_->BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
    created();
}

TFrmInfoP50_1::~TFrmInfoP50_1() = default;

void TFrmInfoP50_1::refresh(bool always) {
    // The stop button's click runs inside the events let run here, and it
    // writes its message: that nested call only paints the message.
    if (refreshing_ || (!always && !refreshDue())) return;
    refreshing_ = true;
    ui_->LNombreDetalleActual->setText(detailName_);
    setBar(ui_->GBarraDetalle, detailPos_, detailMax_, detailColour_);
    setBar(ui_->GBarraDeAvance, progressPos_, progressMax_, progressColour_);
    try {
        vcl::Application::instance().ProcessMessages();
    } catch (...) {
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
    lastRefreshMs_ = clock_();
}

void TFrmInfoP50_1::Inicializar(int pCantidadDeRegistros, bool pResetAll) {
    ui_->LNombreItemActual->setText(QString());
    detailName_.clear();
    FItemsAProcesar = pCantidadDeRegistros;
    FItemActual = 0;
    ui_->LItemActual->setText(QStringLiteral("0 de %1").arg(pCantidadDeRegistros));
    ui_->BSalir->setEnabled(false);
    ui_->BDetenerProceso->setEnabled(true);
    if (pResetAll) {
        FNumeroDeErroresProducidos = 0;
        ui_->LNumeroDeErroresProducidos->setText(QStringLiteral("0"));
        ui_->LUltimoError->setText(QString());
        ui_->LUltimoTiempo->setText(QStringLiteral("00m:00s:00ms"));
        ui_->LTiempoTranscurrido->setText(QStringLiteral("0h:00m:00s"));
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    ui_->LMensajeDelProceso->setText(QString());
    progressPos_ = 0;
    progressMax_ = pCantidadDeRegistros;
    detailPos_ = 0;
    colourRamp_ = ColorAvance::paraItems(pCantidadDeRegistros);
    progressColour_ = kGreen;
    detailColour_ = kGreen;
    if (!isVisible()) {
        if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
        show();
    }
    refresh(true);
}

void TFrmInfoP50_1::NombreItemActual(const QString& pNombre) {
    ui_->LNombreItemActual->setText(pNombre);
    ++FItemActual;
    ui_->LItemActual->setText(QStringLiteral("%1 de %2").arg(FItemActual).arg(FItemsAProcesar));
    const rtl::TDateTime ahora = rtl::now();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    // The first item and the items of a process whose items take a while
    // (each one a query, say) are shown at once: the process may wait long
    // on this one before it calls again. Quick items are shown at the rate.
    const std::int64_t t = clock_();
    const bool slow = FItemActual == 1 || t - itemStartMs_ >= kRefreshMs;
    itemStartMs_ = t;
    refresh(slow);
    emit itemIniciado(pNombre);
}

void TFrmInfoP50_1::EmpleadoActual(double pIdentificacion, const QString& pNombre) {
    NombreItemActual(rtl::formatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre);
}

void TFrmInfoP50_1::DetalleActual(const QString& pNombre) {
    detailName_ = pNombre;
    refresh();
    // Asked first: an emission with nobody listening still walks the
    // signal's machinery, once for each detail.
    static const QMetaMethod iniciado = QMetaMethod::fromSignal(&TFrmInfoP50_1::detalleIniciado);
    if (isSignalConnected(iniciado)) emit detalleIniciado(pNombre);
}

void TFrmInfoP50_1::IniciaDetalle(int pCantidadDeRegistros) {
    detailMax_ = pCantidadDeRegistros;
    detailPos_ = 0;
    refresh();
}

void TFrmInfoP50_1::showTimes() {
    const rtl::TDateTime ahora = rtl::now();
    ui_->LUltimoTiempo->setText(textoUltimoTiempo(ahora - FHoraDeInicioItem));
    ui_->LTiempoTranscurrido->setText(textoTiempoTranscurrido(ahora - FHoraDeInicioTrans));
}

void TFrmInfoP50_1::ItemActualTerminado() {
    showTimes();
    ++progressPos_;
    colourRamp_.avanzar(progressPos_, progressMax_);
    progressColour_ = QColor(colourRamp_.rojoEntero(), colourRamp_.verdeEntero(), 0);
}

void TFrmInfoP50_1::DetalleTerminado() {
    ++detailPos_;
    detailColour_ = progressColour_;
    // The times are read and written only when the window refreshes: for
    // each of thousands of details they would cost more than the details.
    if (!refreshDue()) return;
    showTimes();
    refresh(true);
}

void TFrmInfoP50_1::MensajeDelProceso(const QString& pMensaje) {
    if (!FContinuarProceso || ui_->LMensajeDelProceso->text() == pMensaje) return;
    ui_->LMensajeDelProceso->setText(pMensaje);
    ui_->LMensajeDelProceso->repaint();
}

void TFrmInfoP50_1::UltimoError(const QString& pError) {
    if (pError.isEmpty()) {
        ui_->LUltimoError->setText(QString());
    } else {
        ui_->LUltimoError->setText(ui_->LNombreItemActual->text() + QStringLiteral(": ") + pError);
        ++FNumeroDeErroresProducidos;
        ui_->LNumeroDeErroresProducidos->setText(QString::number(FNumeroDeErroresProducidos));
    }
    refresh();
}

void TFrmInfoP50_1::Finalizar() {
    if (FHoraDeInicioTransAsignada)
        ui_->LTiempoTranscurrido->setText(textoTiempoTranscurrido(rtl::now() - FHoraDeInicioTrans));
    ui_->BSalir->setEnabled(true);
    ui_->BDetenerProceso->setEnabled(false);
    progressColour_ = kBlue;
    detailColour_ = kBlue;
    MensajeDelProceso(QStringLiteral("PROCESO TERMINADO"));
    refresh(true);
}

void TFrmInfoP50_1::BDetenerProcesoClick() {
    MensajeDelProceso(QStringLiteral("DETENIENDO EL PROCESO..."));
    FContinuarProceso = false;
}

void TFrmInfoP50_1::SBVerDetallesClick() {
    FVerDetalles = !FVerDetalles;
    const int panelHeight = ui_->PSuperior->height();
    const int timesHeight = ui_->PSuperior1->height();
    const int sign = FVerDetalles ? 1 : -1;
    ui_->PSuperior->setVisible(FVerDetalles);
    ui_->PSuperior1->setVisible(FVerDetalles);
    // The panels go and the rest moves up (or back down) by their heights.
    ui_->GBTiempos->move(ui_->GBTiempos->x(), ui_->GBTiempos->y() + sign * panelHeight);
    ui_->GBTiempos->resize(ui_->GBTiempos->width(), ui_->GBTiempos->height() + sign * timesHeight);
    ui_->PInferior1->move(ui_->PInferior1->x(), ui_->PInferior1->y() + sign * timesHeight);
    for (QPushButton* b : {ui_->SBVerDetalles, ui_->BDetenerProceso, ui_->BSalir}) b->move(b->x(), b->y() + sign * (panelHeight + timesHeight));
    setFixedSize(width(), height() + sign * (panelHeight + timesHeight));
}

void TFrmInfoP50_1::BSalirClick() { Close(); }

}  // namespace support
