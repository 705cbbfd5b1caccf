#include "support/frminfop50_1.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/vcl/application.h"
#include "platform/vcl/guard.h"
#include "ui_frminfop50_1.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>

namespace support {

namespace {
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

// Called for every detail of a run: a bar that already has its own palette
// in the colour is left as it is, without copying the palette.
void paintBar(QProgressBar* b, const QColor& c) {
    if (b->testAttribute(Qt::WA_SetPalette) && b->palette().color(QPalette::Highlight) == c) return;
    QPalette p = b->palette();
    p.setColor(QPalette::Highlight, c);
    b->setPalette(p);
}

void setBar(QProgressBar* b, int pos, int max) {
    // A bar whose maximum is 0 would show Qt's busy animation; keep it empty.
    b->setRange(0, std::max(1, max));
    b->setValue(std::clamp(pos, 0, std::max(1, max)));
}
}  // namespace

TFrmInfoP50_1::TFrmInfoP50_1(QWidget* parent) : vcl::Form(parent), ui_(std::make_unique<Ui::FrmInfoP50_1>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmInfoP50_1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(507, 218);
    progressColour_ = detailColour_ = kGreen;
    paintProgress(kGreen);
    paintDetail(kGreen);
    vcl::connectGuarded(ui_->BDetenerProceso, &QPushButton::clicked, this, [this] { BDetenerProcesoClick(); });
    vcl::connectGuarded(ui_->SBVerDetalles, &QPushButton::clicked, this, [this] { SBVerDetallesClick(); });
    vcl::connectGuarded(ui_->BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
    created();
}

TFrmInfoP50_1::~TFrmInfoP50_1() = default;

void TFrmInfoP50_1::setLabelText(QLabel* l, const QString& text) {
    l->setText(text);
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < kRefreshMs) return;
    l->repaint();
}

bool TFrmInfoP50_1::refreshDue() const { return !sinceRefresh_.isValid() || sinceRefresh_.elapsed() >= kRefreshMs; }

void TFrmInfoP50_1::runPendingEvents(bool always) {
    // A process that walks many details on this thread would spend its time
    // painting: pending events (the stop button, the labels' paints) run at
    // most every kRefreshMs, and always when a run starts or ends.
    if (!always && !refreshDue()) return;
    setBar(ui_->GBarraDetalle, detailPos_, detailMax_);
    vcl::Application::instance().ProcessMessages();
    sinceRefresh_.start();
}

void TFrmInfoP50_1::paintProgress(const QColor& c) {
    progressColour_ = c;
    paintBar(ui_->GBarraDeAvance, c);
}

void TFrmInfoP50_1::paintDetail(const QColor& c) {
    detailColour_ = c;
    paintBar(ui_->GBarraDetalle, c);
}

void TFrmInfoP50_1::Inicializar(int pCantidadDeRegistros, bool pResetAll) {
    setLabelText(ui_->LNombreItemActual, QString());
    setLabelText(ui_->LNombreDetalleActual, QString());
    FItemsAProcesar = pCantidadDeRegistros;
    FItemActual = 0;
    setLabelText(ui_->LItemActual, QStringLiteral("0 de %1").arg(pCantidadDeRegistros));
    ui_->BSalir->setEnabled(false);
    ui_->BDetenerProceso->setEnabled(true);
    if (pResetAll) {
        FNumeroDeErroresProducidos = 0;
        setLabelText(ui_->LNumeroDeErroresProducidos, QStringLiteral("0"));
        setLabelText(ui_->LUltimoError, QString());
        setLabelText(ui_->LUltimoTiempo, QStringLiteral("00m:00s:00ms"));
        setLabelText(ui_->LTiempoTranscurrido, QStringLiteral("0h:00m:00s"));
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    setLabelText(ui_->LMensajeDelProceso, QString());
    progressPos_ = 0;
    progressMax_ = pCantidadDeRegistros;
    setBar(ui_->GBarraDeAvance, 0, pCantidadDeRegistros);
    detailPos_ = 0;
    setBar(ui_->GBarraDetalle, 0, detailMax_);
    colourRamp_ = ColorAvance::paraItems(pCantidadDeRegistros);
    paintProgress(kGreen);
    paintDetail(kGreen);
    if (!isVisible()) {
        if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
        show();
    }
    runPendingEvents(true);
}

void TFrmInfoP50_1::NombreItemActual(const QString& pNombre) {
    setLabelText(ui_->LNombreItemActual, pNombre);
    ++FItemActual;
    setLabelText(ui_->LItemActual, QStringLiteral("%1 de %2").arg(FItemActual).arg(FItemsAProcesar));
    const rtl::TDateTime ahora = rtl::now();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    runPendingEvents();
    emit itemIniciado(pNombre);
}

void TFrmInfoP50_1::EmpleadoActual(double pIdentificacion, const QString& pNombre) {
    NombreItemActual(rtl::formatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre);
}

void TFrmInfoP50_1::DetalleActual(const QString& pNombre) {
    setLabelText(ui_->LNombreDetalleActual, pNombre);
    runPendingEvents();
    emit detalleIniciado(pNombre);
}

void TFrmInfoP50_1::IniciaDetalle(int pCantidadDeRegistros) {
    detailMax_ = pCantidadDeRegistros;
    detailPos_ = 0;
    setBar(ui_->GBarraDetalle, 0, pCantidadDeRegistros);
    runPendingEvents();
}

void TFrmInfoP50_1::showTimes() {
    const rtl::TDateTime ahora = rtl::now();
    setLabelText(ui_->LUltimoTiempo, textoUltimoTiempo(ahora - FHoraDeInicioItem));
    setLabelText(ui_->LTiempoTranscurrido, textoTiempoTranscurrido(ahora - FHoraDeInicioTrans));
}

void TFrmInfoP50_1::ItemActualTerminado() {
    showTimes();
    ++progressPos_;
    setBar(ui_->GBarraDeAvance, progressPos_, progressMax_);
    colourRamp_.avanzar(progressPos_, progressMax_);
    paintProgress(QColor(colourRamp_.rojoEntero(), colourRamp_.verdeEntero(), 0));
}

void TFrmInfoP50_1::DetalleTerminado() {
    const bool refresh = refreshDue();
    if (refresh) showTimes();
    ++detailPos_;
    // The bar shows the count when the window refreshes (and at the last
    // detail): setting it for each of thousands of details, each set
    // measuring and painting the bar, would cost more than the details.
    if (refresh || detailPos_ >= detailMax_) setBar(ui_->GBarraDetalle, detailPos_, detailMax_);
    paintDetail(progressColour_);
}

void TFrmInfoP50_1::MensajeDelProceso(const QString& pMensaje) {
    if (FContinuarProceso) setLabelText(ui_->LMensajeDelProceso, pMensaje);
}

void TFrmInfoP50_1::UltimoError(const QString& pError) {
    if (pError.isEmpty()) {
        setLabelText(ui_->LUltimoError, QString());
        return;
    }
    setLabelText(ui_->LUltimoError, ui_->LNombreItemActual->text() + QStringLiteral(": ") + pError);
    ++FNumeroDeErroresProducidos;
    setLabelText(ui_->LNumeroDeErroresProducidos, QString::number(FNumeroDeErroresProducidos));
}

void TFrmInfoP50_1::Finalizar() {
    if (FHoraDeInicioTransAsignada) setLabelText(ui_->LTiempoTranscurrido, textoTiempoTranscurrido(rtl::now() - FHoraDeInicioTrans));
    MensajeDelProceso(QStringLiteral("PROCESO TERMINADO"));
    ui_->BSalir->setEnabled(true);
    ui_->BDetenerProceso->setEnabled(false);
    paintProgress(kBlue);
    paintDetail(kBlue);
    runPendingEvents(true);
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
