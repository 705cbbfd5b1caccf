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
const QColor kVerde(0, 255, 0);
const QColor kAzul(0, 0, 255);

void pintarBarra(QProgressBar* b, const QColor& c) {
    QPalette p = b->palette();
    if (p.color(QPalette::Highlight) == c && b->property("zorPintada").toBool()) return;
    p.setColor(QPalette::Highlight, c);
    b->setPalette(p);
    b->setProperty("zorPintada", true);
}

void fijarBarra(QProgressBar* b, int pos, int max) {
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
    colorAvance_ = colorDetalle_ = kVerde;
    pintarAvance(kVerde);
    pintarDetalle(kVerde);
    vcl::connectGuarded(ui_->BDetenerProceso, &QPushButton::clicked, this, [this] { BDetenerProcesoClick(); });
    vcl::connectGuarded(ui_->SBVerDetalles, &QPushButton::clicked, this, [this] { SBVerDetallesClick(); });
    vcl::connectGuarded(ui_->BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
    created();
}

TFrmInfoP50_1::~TFrmInfoP50_1() = default;

void TFrmInfoP50_1::setTexto(QLabel* l, const QString& text) {
    l->setText(text);
    if (refresco_.isValid() && refresco_.elapsed() < kRefrescoMs) return;
    l->repaint();
}

bool TFrmInfoP50_1::tocaRefrescar() const { return !refresco_.isValid() || refresco_.elapsed() >= kRefrescoMs; }

void TFrmInfoP50_1::procesarEventos(bool siempre) {
    // A process that walks many details on this thread would spend its time
    // painting: pending events (the stop button, the labels' paints) run at
    // most every kRefrescoMs, and always when a run starts or ends.
    if (!siempre && !tocaRefrescar()) return;
    fijarBarra(ui_->GBarraDetalle, posDetalle_, maxDetalle_);
    vcl::Application::instance().ProcessMessages();
    refresco_.start();
}

void TFrmInfoP50_1::pintarAvance(const QColor& c) {
    colorAvance_ = c;
    pintarBarra(ui_->GBarraDeAvance, c);
}

void TFrmInfoP50_1::pintarDetalle(const QColor& c) {
    colorDetalle_ = c;
    pintarBarra(ui_->GBarraDetalle, c);
}

void TFrmInfoP50_1::Inicializar(int pCantidadDeRegistros, bool pResetAll) {
    setTexto(ui_->LNombreItemActual, QString());
    setTexto(ui_->LNombreDetalleActual, QString());
    FItemsAProcesar = pCantidadDeRegistros;
    FItemActual = 0;
    setTexto(ui_->LItemActual, QStringLiteral("0 de %1").arg(pCantidadDeRegistros));
    ui_->BSalir->setEnabled(false);
    ui_->BDetenerProceso->setEnabled(true);
    if (pResetAll) {
        FNumeroDeErroresProducidos = 0;
        setTexto(ui_->LNumeroDeErroresProducidos, QStringLiteral("0"));
        setTexto(ui_->LUltimoError, QString());
        setTexto(ui_->LUltimoTiempo, QStringLiteral("00m:00s:00ms"));
        setTexto(ui_->LTiempoTranscurrido, QStringLiteral("0h:00m:00s"));
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    setTexto(ui_->LMensajeDelProceso, QString());
    posAvance_ = 0;
    maxAvance_ = pCantidadDeRegistros;
    fijarBarra(ui_->GBarraDeAvance, 0, pCantidadDeRegistros);
    posDetalle_ = 0;
    fijarBarra(ui_->GBarraDetalle, 0, maxDetalle_);
    color_ = ColorAvance::paraItems(pCantidadDeRegistros);
    pintarAvance(kVerde);
    pintarDetalle(kVerde);
    if (!isVisible()) {
        if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
        show();
    }
    procesarEventos(true);
}

void TFrmInfoP50_1::NombreItemActual(const QString& pNombre) {
    setTexto(ui_->LNombreItemActual, pNombre);
    ++FItemActual;
    setTexto(ui_->LItemActual, QStringLiteral("%1 de %2").arg(FItemActual).arg(FItemsAProcesar));
    const rtl::TDateTime ahora = rtl::now();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    procesarEventos();
    emit itemIniciado(pNombre);
}

void TFrmInfoP50_1::EmpleadoActual(double pIdentificacion, const QString& pNombre) {
    NombreItemActual(rtl::formatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre);
}

void TFrmInfoP50_1::DetalleActual(const QString& pNombre) {
    setTexto(ui_->LNombreDetalleActual, pNombre);
    procesarEventos();
    emit detalleIniciado(pNombre);
}

void TFrmInfoP50_1::IniciaDetalle(int pCantidadDeRegistros) {
    maxDetalle_ = pCantidadDeRegistros;
    posDetalle_ = 0;
    fijarBarra(ui_->GBarraDetalle, 0, pCantidadDeRegistros);
    procesarEventos();
}

void TFrmInfoP50_1::mostrarTiempos() {
    const rtl::TDateTime ahora = rtl::now();
    setTexto(ui_->LUltimoTiempo, textoUltimoTiempo(ahora - FHoraDeInicioItem));
    setTexto(ui_->LTiempoTranscurrido, textoTiempoTranscurrido(ahora - FHoraDeInicioTrans));
}

void TFrmInfoP50_1::ItemActualTerminado() {
    mostrarTiempos();
    ++posAvance_;
    fijarBarra(ui_->GBarraDeAvance, posAvance_, maxAvance_);
    color_.avanzar(posAvance_, maxAvance_);
    pintarAvance(QColor(color_.rojoEntero(), color_.verdeEntero(), 0));
}

void TFrmInfoP50_1::DetalleTerminado() {
    const bool refrescar = tocaRefrescar();
    if (refrescar) mostrarTiempos();
    ++posDetalle_;
    // The bar shows the count when the window refreshes (and at the last
    // detail): setting it for each of thousands of details, each set
    // measuring and painting the bar, would cost more than the details.
    if (refrescar || posDetalle_ >= maxDetalle_) fijarBarra(ui_->GBarraDetalle, posDetalle_, maxDetalle_);
    pintarDetalle(colorAvance_);
}

void TFrmInfoP50_1::MensajeDelProceso(const QString& pMensaje) {
    if (FContinuarProceso) setTexto(ui_->LMensajeDelProceso, pMensaje);
}

void TFrmInfoP50_1::UltimoError(const QString& pError) {
    if (pError.isEmpty()) {
        setTexto(ui_->LUltimoError, QString());
        return;
    }
    setTexto(ui_->LUltimoError, ui_->LNombreItemActual->text() + QStringLiteral(": ") + pError);
    ++FNumeroDeErroresProducidos;
    setTexto(ui_->LNumeroDeErroresProducidos, QString::number(FNumeroDeErroresProducidos));
}

void TFrmInfoP50_1::Finalizar() {
    if (FHoraDeInicioTransAsignada) setTexto(ui_->LTiempoTranscurrido, textoTiempoTranscurrido(rtl::now() - FHoraDeInicioTrans));
    MensajeDelProceso(QStringLiteral("PROCESO TERMINADO"));
    ui_->BSalir->setEnabled(true);
    ui_->BDetenerProceso->setEnabled(false);
    pintarAvance(kAzul);
    pintarDetalle(kAzul);
    procesarEventos(true);
}

void TFrmInfoP50_1::BDetenerProcesoClick() {
    MensajeDelProceso(QStringLiteral("DETENIENDO EL PROCESO..."));
    FContinuarProceso = false;
}

void TFrmInfoP50_1::SBVerDetallesClick() {
    FVerDetalles = !FVerDetalles;
    const int alto = ui_->PSuperior->height();
    const int alto1 = ui_->PSuperior1->height();
    const int signo = FVerDetalles ? 1 : -1;
    ui_->PSuperior->setVisible(FVerDetalles);
    ui_->PSuperior1->setVisible(FVerDetalles);
    // The panels go and the rest moves up (or back down) by their heights.
    ui_->GBTiempos->move(ui_->GBTiempos->x(), ui_->GBTiempos->y() + signo * alto);
    ui_->GBTiempos->resize(ui_->GBTiempos->width(), ui_->GBTiempos->height() + signo * alto1);
    ui_->PInferior1->move(ui_->PInferior1->x(), ui_->PInferior1->y() + signo * alto1);
    for (QPushButton* b : {ui_->SBVerDetalles, ui_->BDetenerProceso, ui_->BSalir}) b->move(b->x(), b->y() + signo * (alto + alto1));
    setFixedSize(width(), height() + signo * (alto + alto1));
}

void TFrmInfoP50_1::BSalirClick() { Close(); }

}  // namespace support
